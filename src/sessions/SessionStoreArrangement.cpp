// The stored arrangement and the first-show restore. Nothing is written until the first
// bootstrap ends, so a launch that never shows the panel leaves the stored value untouched;
// from then on every change the rules report is written at once.
#include "common/Utf8.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "sessions/Preferences.h"
#include "sessions/SessionStore.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace driftdeck {

namespace {

bool isDirectory(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

template <class T>
bool read(const nlohmann::json& object, const char* key, T& out) {
    auto it = object.find(key);
    if (it == object.end())
        return false;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string())
            return false;
    } else if (!it->is_number_integer()) {
        return false;
    }
    out = it->template get<T>();
    return true;
}

} // namespace

std::optional<SessionStore::SavedArrangement>
SessionStore::SavedArrangement::decode(std::string_view data) {
    nlohmann::json json = nlohmann::json::parse(data, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;

    SavedArrangement record;
    std::string layout;
    if (!read(json, "layout", layout))
        return std::nullopt;
    auto parsedLayout = fromRawValue<SessionLayout>(layout);
    if (!parsedLayout)
        return std::nullopt;
    record.layout = *parsedLayout;

    auto shape = json.find("shape");
    if (shape == json.end())
        return std::nullopt;
    auto parsedShape = PaneShape::fromJson(*shape);
    if (!parsedShape)
        return std::nullopt;
    record.shape = std::move(*parsedShape);

    if (json.contains("selectedSlot")) {
        std::int64_t slot = 0;
        if (!read(json, "selectedSlot", slot))
            return std::nullopt;
        record.selectedSlot = slot;
    }

    if (auto list = json.find("sessions"); list != json.end()) {
        if (!list->is_array() || list->size() > maxSessions)
            return std::nullopt;
        std::vector<SavedSession> saved;
        for (const auto& entry : *list) {
            SavedSession session;
            if (!entry.is_object() || !read(entry, "harness", session.harness) ||
                !read(entry, "directory", session.directory))
                return std::nullopt;
            saved.push_back(std::move(session));
        }
        record.sessions = std::move(saved);
    }
    return record;
}

std::optional<std::string> SessionStore::SavedArrangement::encode() const {
    auto shapeJson = shape.toJson();
    if (!shapeJson)
        return std::nullopt;
    nlohmann::ordered_json json;
    json["layout"] = rawValue(layout);
    json["shape"] = std::move(*shapeJson);
    if (selectedSlot)
        json["selectedSlot"] = *selectedSlot;
    if (sessions) {
        auto list = nlohmann::ordered_json::array();
        for (const SavedSession& s : *sessions)
            list.push_back({{"harness", s.harness}, {"directory", s.directory}});
        json["sessions"] = std::move(list);
    }
    try {
        return json.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
}

std::optional<SessionStore::SavedArrangement>
SessionStore::loadArrangement(UserDefaults& defaults) {
    auto data = defaults.data(arrangementKey);
    if (!data)
        return std::nullopt;
    auto record = SavedArrangement::decode(*data);
    // The first save would replace it: keep what this run could not read.
    if (!record)
        defaults.keepAsideUnreadable(arrangementKey);
    return record;
}

void SessionStore::saveArrangement() {
    if (!canSaveArrangement_)
        return;
    std::vector<Uuid> order;
    for (const auto& session : sessions.get())
        order.push_back(session->id);

    std::optional<PaneShape> shape = root.get() ? root.get()->shape(order) : std::nullopt;
    if (!shape) {
        deps_.defaults.remove(arrangementKey);
        return;
    }

    SavedArrangement record;
    record.layout = Preferences::shared().values->layout;
    record.shape = std::move(*shape);
    if (selectedID.get()) {
        auto it = std::find(order.begin(), order.end(), *selectedID.get());
        if (it != order.end())
            record.selectedSlot = it - order.begin();
    }
    std::vector<SavedSession> saved;
    for (const auto& session : sessions.get()) {
        // A folder the record cannot carry must not cost the other sessions their place.
        saved.push_back({session->harness.id, isValidUtf8(session->directory)
                                                  ? session->directory
                                                  : deps_.sessions.paths.home().string()});
    }
    record.sessions = std::move(saved);

    if (auto data = record.encode())
        deps_.defaults.setData(arrangementKey, *data);
    else
        deps_.defaults.remove(arrangementKey);
}

void SessionStore::bootstrapIfNeeded() {
    if (didBootstrap_)
        return;
    didBootstrap_ = true;

    Preferences& preferences = Preferences::shared();
    std::optional<SavedArrangement> record = loadArrangement(deps_.defaults);

    std::vector<std::optional<Uuid>> slots;
    if (record && record->sessions) {
        for (const SavedSession& saved : *record->sessions) {
            auto harness = preferences.harness(saved.harness);
            if (!harness || !harness->enabled) {
                slots.emplace_back(); // later slots keep their numbers
                continue;
            }
            std::optional<std::string> folder;
            if (isDirectory(saved.directory))
                folder = saved.directory;
            slots.emplace_back(open(*harness, folder)->id);
        }
    }

    if (sessions->empty()) {
        bool opened = false;
        for (const std::string& id : preferences.values->startupHarnessIDs) {
            auto harness = preferences.harness(id);
            if (harness && harness->enabled) {
                open(*harness, std::nullopt);
                opened = true;
            }
        }
        if (!opened) {
            auto enabled = preferences.enabledHarnesses();
            if (!enabled.empty())
                open(enabled.front(), std::nullopt);
        }
        slots.clear();
        for (const auto& session : sessions.get())
            slots.emplace_back(session->id);
    }

    selectedID = sessions->empty() ? std::nullopt : std::optional<Uuid>(sessions->front()->id);
    restoreArrangement(record, slots);
    canSaveArrangement_ = true;
    saveArrangement();
}

void SessionStore::restoreArrangement(const std::optional<SavedArrangement>& record,
                                      const std::vector<std::optional<Uuid>>& slots) {
    SessionLayout layout = Preferences::shared().values->layout;
    if (!record || record->layout != layout)
        return;
    std::optional<PaneNode> tree = PaneNode::from(record->shape, slots);
    if (!tree)
        return;

    if (auto axis = splitAxis(layout)) {
        for (const auto& session : sessions.get())
            if (!isLeaf(tree, session->id))
                tree = tree->appending(session->id, *axis);
    }
    root = tree;

    std::optional<Uuid> selection;
    auto leaves = tree->leaves();
    if (record->selectedSlot && *record->selectedSlot >= 0 &&
        *record->selectedSlot < static_cast<std::int64_t>(slots.size())) {
        const auto& id = slots[static_cast<std::size_t>(*record->selectedSlot)];
        if (id && isLeaf(tree, *id))
            selection = id;
    }
    if (!selection && !leaves.empty())
        selection = leaves.front();
    selectedID = selection;
}

} // namespace driftdeck
