// File and message dialogs (GtkFileChooserNative, GtkMessageDialog) and the clipboard.
#include <sys/stat.h>

#include "dialog_options.h"
#include "services_impl.h"
#include "texts.h"

namespace murlex::services {
namespace {

// "*.wav" also matching REC.WAV: the system these filters were written for ignores case.
std::string case_insensitive_glob(const std::string& pattern) {
  // Each ASCII letter becomes a bracket pair of its two cases, so "*.wav" becomes
  // "*.[wW][aA][vV]". Every other byte, glob characters included, passes through unchanged.
  std::string out;
  for (char c : pattern) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      out += c;
      continue;
    }
    out += '[';
    out += static_cast<char>(g_ascii_tolower(c));
    out += static_cast<char>(g_ascii_toupper(c));
    out += ']';
  }
  return out;
}

// Serves as the folder test handed to file_dialog_options. stat follows symbolic links, and any
// stat failure counts as not a folder.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Holds the heap state of one open chooser; only on_file_dialog_response deletes it. answer is
// shared with the thread blocked in run_file_dialog.
struct FileDialogRun {
  FileDialogOptions options;
  std::shared_ptr<OneShot<json>> answer;
};

// A cancel, a closed dialog and a choice with no local path all reach file_dialog_result as
// cancelled.
void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<FileDialogRun*>(data);
  std::vector<std::string> paths;
  const bool accepted = response == GTK_RESPONSE_ACCEPT;
  if (accepted) {
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      char* path = g_file_get_path(G_FILE(f->data));
      // Files for which g_file_get_path gives no local path are skipped.
      if (path) paths.emplace_back(path);
      g_free(path);
    }
    g_slist_free_full(files, g_object_unref);
  }
  // Sending here wakes the waiting worker; OneShot ignores any later send.
  run->answer->send(file_dialog_result(run->options.save, !accepted || paths.empty(), paths));
  gtk_native_dialog_destroy(dialog);
  // Drops the reference taken by gtk_file_chooser_native_new, after destroy has hidden the dialog.
  g_object_unref(dialog);
  delete run;
}

ServiceOutcome run_file_dialog(DesktopServices::Impl& impl, bool save, const json& args,
                               const std::optional<std::string>& owner) {
  // Options are parsed on the calling thread and the dialog is built on the event loop. This
  // thread stays blocked in wait() until the response callback sends a result.
  auto answer = std::make_shared<OneShot<json>>();
  FileDialogOptions options = file_dialog_options(save, args, is_directory);
  post_to_main([&impl, options, owner, answer] {
    // Save takes precedence over pick_folder when both are set.
    GtkFileChooserAction action = options.save          ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : options.pick_folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                        : GTK_FILE_CHOOSER_ACTION_OPEN;
    // What the service leaves out is worded in the interface language, never the toolkit's.
    const std::string title = options.title          ? *options.title
                              : options.save         ? host::ui_text("save")
                              : options.pick_folder  ? host::ui_text("choose_folder")
                                                     : host::ui_text("open");
    const std::string accept = options.button_label  ? *options.button_label
                               : options.save        ? host::ui_text("save")
                               : options.pick_folder ? host::ui_text("select")
                                                     : host::ui_text("open");
    const std::string cancel = host::ui_text("cancel");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), impl.owner_window(owner), action,
                                                               accept.c_str(), cancel.c_str());
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Restricting the chooser to local files lets g_file_get_path give a path for what the user
    // picks.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    if (options.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      // Each pattern goes through case_insensitive_glob, so letter case does not affect matching.
      for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, case_insensitive_glob(p).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    if (options.start_folder) gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
    if (options.proposed_name) gtk_file_chooser_set_current_name(chooser, options.proposed_name->c_str());
    auto* run = new FileDialogRun{options, answer};
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return ServiceOutcome::success(answer->wait());
}

// The message and the detail can be selected and copied (an error's wording, for a report).
void make_texts_selectable(GtkWidget* dialog) {
  // Only the label children of the message area change; any other child is left alone.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* l = children; l; l = l->next)
    if (GTK_IS_LABEL(l->data)) gtk_label_set_selectable(GTK_LABEL(l->data), TRUE);
  g_list_free(children);
}

// Unlike FileDialogRun, this is freed by the signal's destroy notify, not by the handler. done
// blocks a second answer.
struct MessageRun {
  MessageDialogOptions options;
  std::shared_ptr<OneShot<json>> answer;
  bool done = false;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<MessageRun*>(data);
  // Every response after the first handled one returns at once.
  if (run->done) return;
  std::optional<int> chosen;
  if (response == GTK_RESPONSE_DELETE_EVENT) {
    // Escape and the close button: only a dialog with a valid cancel button may be dismissed.
    if (!run->options.can_dismiss()) return;
  } else {
    // Any other id comes from button_id and reaches message_dialog_result as the chosen button.
    chosen = response;
  }
  run->done = true;
  run->answer->send(message_dialog_result(run->options, chosen));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

ServiceOutcome DesktopServices::dialog_open(const json& args, const std::optional<std::string>& owner) {
  return run_file_dialog(*impl_, false, args, owner);
}

ServiceOutcome DesktopServices::dialog_save(const json& args, const std::optional<std::string>& owner) {
  return run_file_dialog(*impl_, true, args, owner);
}

ServiceOutcome DesktopServices::dialog_message(const json& args, const std::optional<std::string>& owner) {
  auto answer = std::make_shared<OneShot<json>>();
  MessageDialogOptions options = message_dialog_options(args);
  Impl& impl = *impl_;
  post_to_main([&impl, options, owner, answer] {
    GtkWindow* parent = impl.owner_window(owner);
    // The dialog is modal only with an owner window; without one it stays non-modal.
    GtkWidget* dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0),
                                               GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", options.message.c_str());
    if (!options.detail.empty())
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", options.detail.c_str());
    make_texts_selectable(dialog);
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    // The close button is shown only when on_message_response would accept a dismissal.
    gtk_window_set_deletable(GTK_WINDOW(dialog), options.can_dismiss());
    for (size_t i = 0; i < options.buttons.size(); ++i)
      gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[i].c_str(), options.button_id(i));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), options.default_id);
    auto* run = new MessageRun{options, answer};
    // The destroy notify frees run once the handler goes with the dialog, so run lives as long as
    // the dialog.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), run,
                          [](gpointer data, GClosure*) { delete static_cast<MessageRun*>(data); }, GConnectFlags(0));
    // Keep the dialog alive when the window system asks to close it; the response handler decides.
    g_signal_connect(dialog, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                       return TRUE;
                     }), nullptr);
    // Keep-above and present bring the dialog to the front even when it has no parent.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show_all(dialog);
    // Focusing the default button lets Enter choose it.
    if (GtkWidget* def = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), options.default_id))
      gtk_widget_grab_focus(def);
    gtk_window_present(GTK_WINDOW(dialog));
  });
  return ServiceOutcome::success(answer->wait());
}

ServiceOutcome DesktopServices::copy_text(const json& args, const std::optional<std::string>& owner) {
  // Arguments are checked on the calling thread, so a missing or non-string text fails without
  // touching the event loop.
  if (!args.is_object() || !args.contains("text") || !args["text"].is_string())
    return ServiceOutcome::failure("Missing text");
  std::string text = args["text"].get<std::string>();
  Impl& impl = *impl_;
  // run_on_main runs the lambda at once on the event-loop thread; from any other thread it queues
  // the lambda and waits for the outcome.
  return run_on_main<ServiceOutcome>([&impl, text] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return ServiceOutcome::failure("No clipboard");
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    // Let a clipboard manager keep the text after the host has ended (gtk_clipboard_store).
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    // This flag makes before_exit call gtk_clipboard_store.
    impl.copied_text = true;
    return ServiceOutcome::success();
  });
}

}  // namespace murlex::services
