// An alert is built, brought to the front and run in gtk_dialog_run's nested loop, then
// destroyed; when the process is ending, its safe answer ends that loop. A folder panel
// outlives the call: it owns its completion and destroys itself when it answers, so every
// panel answers exactly once.
#include "platform/linux/GtkDialogs.h"

#include "platform/linux/GlibHandles.h"

#include <gtk/gtk.h>
#include <memory>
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

// Labels are the caller's exact words: an underscore in them is no mnemonic.
GtkWidget* addButton(GtkWidget* dialog, const std::string& label, int response) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), response);
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
    return button;
}

void onFolderResponse(GtkDialog* dialog, gint response, gpointer data) {
    std::optional<std::string> folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        CharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (path)
            folder = path.get();
    }
    // Taken first: destroying the panel must not answer a second time.
    FolderCompletion completion = std::exchange(*static_cast<FolderCompletion*>(data), nullptr);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (completion)
        completion(std::move(folder));
}

// A panel destroyed by anyone else before it answered still answers, with no folder.
void onFolderDestroy(GtkWidget*, gpointer data) {
    if (FolderCompletion completion = std::exchange(*static_cast<FolderCompletion*>(data), nullptr))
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
    addButton(dialog.get(), request.prompt, GTK_RESPONSE_ACCEPT);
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
    auto* answer = new FolderCompletion(std::move(completion));
    g_object_set_data_full(G_OBJECT(dialog.get()), folderAnswerKey, answer,
                           [](gpointer data) { delete static_cast<FolderCompletion*>(data); });
    g_signal_connect(dialog.get(), "response", G_CALLBACK(onFolderResponse), answer);
    g_signal_connect(dialog.get(), "destroy", G_CALLBACK(onFolderDestroy), answer);

    transients_.present(GTK_WINDOW(dialog.get()));
    // From here the panel destroys itself when it answers.
    (void)dialog.release();
}

} // namespace driftdeck
