// A stand-in for the dialogs: records every alert and folder request, answers alerts from a
// queue (then a fixed answer) and keeps folder completions until the test answers them.
#pragma once

#include "platform/Dialogs.h"

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace driftdeck::test {

class FakeDialogs : public Dialogs {
public:
    using FolderCompletion = std::function<void(std::optional<std::string>)>;

    bool runAlert(const AlertRequest& request) override {
        alerts.push_back(request);
        // Stands for whatever happens while the modal alert is up.
        if (whileShown)
            whileShown(request);
        if (answers.empty())
            return answer;
        bool next = answers.front();
        answers.pop_front();
        return next;
    }

    void showInformation(const std::string& message, const std::string& informative) override {
        information.emplace_back(message, informative);
    }

    void chooseFolder(const FolderRequest& request, FolderCompletion completion) override {
        folders.push_back(request);
        pendingFolders.push_back(std::move(completion));
    }

    // Answers the oldest folder request still open, as the user would.
    void answerFolder(std::optional<std::string> folder) {
        if (pendingFolders.empty())
            throw std::logic_error("no folder request is open");
        FolderCompletion completion = std::move(pendingFolders.front());
        pendingFolders.pop_front();
        completion(std::move(folder));
    }

    std::vector<AlertRequest> alerts;
    std::deque<bool> answers; // used first, one per alert
    bool answer = false;      // then this
    std::function<void(const AlertRequest&)> whileShown;

    std::vector<std::pair<std::string, std::string>> information;

    std::vector<FolderRequest> folders;
    std::deque<FolderCompletion> pendingFolders;
};

} // namespace driftdeck::test
