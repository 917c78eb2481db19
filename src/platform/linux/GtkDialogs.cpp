// An alert is built, brought to the front and run in gtk_dialog_run's nested loop, then
// destroyed; when the process is ending, its safe answer ends that loop. A folder panel
// outlives the call: it owns its completion and destroys itself once it has answered and
// handed the keyboard on, so every panel answers exactly once.
#include "platform/linux/GtkDialogs.h"

#include "platform/linux/GlibHandles.h"

#include <filesystem>
#include <gtk/gtk.h>
#include <memory>
#include <system_error>
#include <utility>

namespace driftdeck {

namespace {

// Any non-negative id: GTK's own responses (Escape, the window's close) are negative.
constexpr int destructiveResponse = 1;

constexpr const char* folderAnswerKey = "driftdeck-folder-answer";

struct WidgetDestroy {
    void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};
using WidgetPtr = std::unique_ptr<GtkWidget, WidgetDestroy>;

using FolderCompletion = std::function<void(std::optional<std::string>)>;

// What a folder panel answers to, and who takes the keyboard after it.
struct FolderAnswer {
    FolderCompletion completion;
    PanelTransients transients;
};

// Labels are the caller's exact words: an underscore in them is no mnemonic.
GtkWidget* addButton(GtkWidget* dialog, const std::string& label, int response) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), response);
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
    return button;
}

bool isDirectory(const char* path) {
    std::error_code error;
    return path && std::filesystem::is_directory(path, error);
}

// The panel's one answer: what it opens comes first, then the panel goes, handing the keyboard
// on with the keys typed since.
void answerFolder(GtkWidget* dialog, std::optional<std::string> folder) {
    auto* answer = static_cast<FolderAnswer*>(g_object_get_data(G_OBJECT(dialog), folderAnswerKey));
    FolderCompletion completion = answer ? std::exchange(answer->completion, nullptr) : nullptr;
    if (!completion)
        return;
    completion(std::move(folder));
    answer->transients.handBack(GTK_WINDOW(dialog), [dialog] { gtk_widget_destroy(dialog); });
}

void onFolderResponse(GtkDialog* dialog, gint response, gpointer) {
    std::optional<std::string> folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        CharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (path)
            folder = path.get();
    }
    answerFolder(GTK_WIDGET(dialog), std::move(folder));
}

// A folder that is there is the answer at once. GTK would first look it up on a worker
// thread, and keys typed meanwhile would still go into the panel's fields. Any other name is
// GTK's to work out (it may make the folder, or explain what is wrong); the keys typed
// meanwhile wait for its answer.
void onAccept(GtkButton* button, gpointer dialog) {
    CharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (isDirectory(path.get())) {
        g_signal_stop_emission_by_name(button, "clicked");
        answerFolder(GTK_WIDGET(dialog), std::string(path.get()));
        return;
    }
    PanelTransients::holdKeys(GTK_WINDOW(dialog));
}

// Return in the location field answers at once. GTK would press the default button for it,
// and a button pressed from the keyboard reports its click only a quarter of a second later:
// the keys typed meanwhile would still go into the field.
gboolean onChooserKey(GtkWidget* dialog, GdkEventKey* event, gpointer accept) {
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter &&
        event->keyval != GDK_KEY_ISO_Enter)
        return FALSE;
    // GTK registers the type when it first makes the field.
    GType locationField = g_type_from_name("GtkFileChooserEntry");
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    if (!locationField || !focus || !G_TYPE_CHECK_INSTANCE_TYPE(focus, locationField) ||
        !gtk_widget_is_sensitive(GTK_WIDGET(accept)))
        return FALSE;
    gtk_button_clicked(GTK_BUTTON(accept));
    return TRUE;
}

// A panel destroyed by anyone else before it answered still answers, with no folder.
void onFolderDestroy(GtkWidget* dialog, gpointer) {
    auto* answer = static_cast<FolderAnswer*>(g_object_get_data(G_OBJECT(dialog), folderAnswerKey));
    if (FolderCompletion completion = answer ? std::exchange(answer->completion, nullptr) : nullptr)
        completion(std::nullopt);
}

} // namespace

bool GtkDialogs::runAlert(const AlertRequest& request) {
    WidgetPtr dialog(gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                            GTK_BUTTONS_NONE, "%s", request.message.c_str()));
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog.get()), "%s",
                                             request.informative.c_str());

    GtkWidget* destructive =
        addButton(dialog.get(), request.destructiveButton, destructiveResponse);
    gtk_style_context_add_class(gtk_widget_get_style_context(destructive),
                                GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
    GtkWidget* safe = addButton(dialog.get(), request.safeButton, GTK_RESPONSE_CANCEL);

    // Return must never end programs: the safe button is the default and holds the focus.
    gtk_widget_set_can_default(destructive, FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_CANCEL);
    gtk_widget_grab_focus(safe);

    return run(GTK_DIALOG(dialog.get()), GTK_RESPONSE_CANCEL) == destructiveResponse;
}

void GtkDialogs::showInformation(const std::string& message, const std::string& informative) {
    WidgetPtr dialog(gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "%s", message.c_str()));
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog.get()), "%s",
                                             informative.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_OK);
    run(GTK_DIALOG(dialog.get()), GTK_RESPONSE_OK);
}

int GtkDialogs::run(GtkDialog* dialog, int safeResponse) {
    if (ending_)
        return safeResponse;
    transients_.present(GTK_WINDOW(dialog));
    running_.emplace_back(dialog, safeResponse);
    int response = gtk_dialog_run(dialog);
    running_.pop_back();
    return response;
}

void GtkDialogs::endAlerts() {
    ending_ = true;
    // Each answer ends its own loop only once the loops inside it have returned.
    for (auto [dialog, safeResponse] : running_)
        gtk_dialog_response(dialog, safeResponse);
}

void GtkDialogs::chooseFolder(const FolderRequest& request, FolderCompletion completion) {
    WidgetPtr dialog(gtk_file_chooser_dialog_new(
        request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, static_cast<const char*>(nullptr)));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    // Its press is seen before the dialog turns it into a response.
    GtkWidget* accept = gtk_button_new_with_label(request.prompt.c_str());
    g_signal_connect(accept, "clicked", G_CALLBACK(onAccept), dialog.get());
    // Pressed from the keyboard, it clicks a moment later: the keys typed from now on wait.
    g_signal_connect_swapped(accept, "activate", G_CALLBACK(PanelTransients::holdKeys),
                             dialog.get());
    gtk_widget_set_can_default(accept, TRUE);
    gtk_widget_show(accept);
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog.get()), accept, GTK_RESPONSE_ACCEPT);
    g_signal_connect(dialog.get(), "key-press-event", G_CALLBACK(onChooserKey), accept);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, request.startFolder.c_str());

    GtkWidget* message = gtk_label_new(request.message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_xalign(GTK_LABEL(message), 0);
    gtk_widget_set_margin_start(message, 12);
    gtk_widget_set_margin_end(message, 12);
    gtk_widget_set_margin_top(message, 6);
    GtkBox* content = GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog.get())));
    gtk_box_pack_start(content, message, FALSE, FALSE, 0);
    gtk_box_reorder_child(content, message, 0);
    gtk_widget_show(message);

    // The panel owns its completion until it answers.
    g_object_set_data_full(G_OBJECT(dialog.get()), folderAnswerKey,
                           new FolderAnswer{std::move(completion), transients_},
                           [](gpointer data) { delete static_cast<FolderAnswer*>(data); });
    g_signal_connect(dialog.get(), "response", G_CALLBACK(onFolderResponse), nullptr);
    g_signal_connect(dialog.get(), "destroy", G_CALLBACK(onFolderDestroy), nullptr);

    transients_.present(GTK_WINDOW(dialog.get()));
    // From here the panel destroys itself when it answers.
    (void)dialog.release();
}

} // namespace driftdeck
