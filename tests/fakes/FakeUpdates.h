// Stand-ins for what the update checker reaches: a URL session whose requests wait until the
// test answers them (on the main queue, as the real one answers), and files kept in memory.
#pragma once

#include "platform/Files.h"
#include "platform/MainQueue.h"
#include "platform/UrlSession.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace driftdeck::test {

class FakeUrlSession : public UrlSession {
public:
    explicit FakeUrlSession(MainQueue& queue) : queue_(queue) {}

    struct Task : UrlTask {
        void cancel() override { cancelled = true; }
        bool cancelled = false;
    };
    struct Request {
        Url url;
        Completion done;
        std::shared_ptr<Task> task;
    };

    std::shared_ptr<UrlTask> data(const Url& url, std::size_t, Completion done) override {
        auto task = std::make_shared<Task>();
        requests.push_back({url, std::move(done), task});
        return task;
    }
    std::shared_ptr<UrlTask> download(const Url& url, Progress, Completion done) override {
        return data(url, 0, std::move(done));
    }

    // Answers the oldest open request with `status` and `body` from `url` (default: its own).
    void answer(long status, std::string body, std::optional<Url> from = std::nullopt) {
        if (requests.empty())
            throw std::logic_error("no request is open");
        Request request = std::move(requests.front());
        requests.erase(requests.begin());
        UrlResponse response;
        response.status = status;
        response.url = from ? from : request.url;
        response.body = std::move(body);
        queue_.async([done = std::move(request.done), response] { done(response); });
    }

    std::vector<Request> requests;

private:
    MainQueue& queue_;
};

class MemoryFiles : public Files {
public:
    std::optional<std::string> read(const std::filesystem::path& path,
                                    std::size_t limit) const override {
        auto it = files.find(path);
        if (it == files.end() || it->second.size() > limit)
            return std::nullopt;
        return it->second;
    }
    std::optional<std::string> writeAtomically(const std::filesystem::path& path,
                                               std::string_view bytes) override {
        files[path] = std::string(bytes);
        return std::nullopt;
    }
    std::map<std::filesystem::path, std::string> files;
};

} // namespace driftdeck::test
