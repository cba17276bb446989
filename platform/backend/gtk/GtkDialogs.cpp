// Modal dialogs and message boxes, and handing addresses and folders to the desktop.
#include "platform/backend/gtk/GtkPrivate.h"

#include <sys/stat.h>

#include "platform/forms/Dialogs.h"

namespace {

// The name a confirmed save dialog ends with (TSaveDialog::Execute adds the default extension
// to a name without one); the overwrite question must be about that file.
std::string WithDefaultExt(const std::string& Name, const std::string& DefaultExt) {
  if (DefaultExt.empty()) return Name;
  const size_t slash = Name.rfind('/');
  const size_t dot = Name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return Name + "." + DefaultExt;
  return Name;
}

bool FileExists(const std::string& Name) {
  struct stat st {};
  return ::stat(Name.c_str(), &st) == 0;
}

// While a modal dialog runs its own loop, the forms behind it still repaint what changed.
gboolean PaintForms(gpointer) {
  Application->PaintDamagedForms();
  return G_SOURCE_CONTINUE;
}

// A dialog button's label in the program's language: GTK's own translation of it (its catalog
// "gtk30"), which follows the language list the program chose (platform/rtl/Translate.h).
const char* GtkOwnLabel(const char* Label) {
  return g_dgettext("gtk30", Label);
}

const char* ButtonLabel(int Id) {
  switch (Id) {
    case IDOK:
      return GtkOwnLabel("_OK");
    case IDCANCEL:
      return GtkOwnLabel("_Cancel");
    case IDABORT:
      return GtkOwnLabel("_Abort");
    case IDRETRY:
      return GtkOwnLabel("_Retry");
    case IDIGNORE:
      return GtkOwnLabel("_Ignore");
    case IDYES:
      return GtkOwnLabel("_Yes");
    default:
      return GtkOwnLabel("_No");
  }
}

}  // namespace

int TGtkBackend::TState::RunModal(GtkDialog* Dialog) {
  const guint painter = g_timeout_add(30, PaintForms, nullptr);
  const int response = gtk_dialog_run(Dialog);
  g_source_remove(painter);
  return response;
}

TMessageBoxButtons MessageBoxButtons(int Flags) {
  switch (Flags & 0x0F) {
    case MB_OKCANCEL:
      return {{IDOK, IDCANCEL}, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, IDRETRY, IDIGNORE}, IDABORT};
    case MB_YESNOCANCEL:
      return {{IDYES, IDNO, IDCANCEL}, IDCANCEL};
    case MB_YESNO:
      return {{IDYES, IDNO}, IDNO};
    case MB_RETRYCANCEL:
      return {{IDRETRY, IDCANCEL}, IDCANCEL};
    default:
      return {{IDOK}, IDOK};
  }
}

int TGtkBackend::MessageBox(TForm* Owner, const std::string& Text, const std::string& Caption,
                            int Flags) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  switch (Flags & 0xF0) {
    case MB_ICONERROR:
      type = GTK_MESSAGE_ERROR;
      break;
    case MB_ICONQUESTION:
      type = GTK_MESSAGE_QUESTION;
      break;
    case MB_ICONWARNING:
      type = GTK_MESSAGE_WARNING;
      break;
    case MB_ICONINFORMATION:
      type = GTK_MESSAGE_INFO;
      break;
    default:
      break;
  }
  GtkWidget* dialog = gtk_message_dialog_new(OwnerWindow(Owner), GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_NONE, "%s", Text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), Caption.c_str());
  const TMessageBoxButtons buttons = MessageBoxButtons(Flags);
  for (int id : buttons.Buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), ButtonLabel(id), id);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.Buttons.front());
  const int response = F->RunModal(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  for (int id : buttons.Buttons)
    if (id == response) return id;
  return buttons.Dismissed;
}

bool TGtkBackend::ExecuteSaveDialog(TSaveDialog& Dialog, TForm* Owner) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      Dialog.Title().empty() ? "Save As" : Dialog.Title().c_str(), OwnerWindow(Owner),
      GTK_FILE_CHOOSER_ACTION_SAVE, GtkOwnLabel("_Cancel"), GTK_RESPONSE_CANCEL,
      GtkOwnLabel("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  std::vector<GtkFileFilter*> filters;
  for (const TFilterEntry& entry : ParseFilter(Dialog.Filter())) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.Name.c_str());
    for (const std::string& pattern : entry.Patterns)
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    filters.push_back(filter);
  }
  const int index = Dialog.FilterIndex() - 1;
  if (index >= 0 && index < static_cast<int>(filters.size()))
    gtk_file_chooser_set_filter(chooser, filters[static_cast<size_t>(index)]);

  const std::string& name = Dialog.FileName();
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    gtk_file_chooser_set_current_folder(chooser, name.substr(0, slash + 1).c_str());
    gtk_file_chooser_set_current_name(chooser, name.substr(slash + 1).c_str());
  } else {
    if (!Dialog.InitialDir().empty())
      gtk_file_chooser_set_current_folder(chooser, Dialog.InitialDir().c_str());
    gtk_file_chooser_set_current_name(chooser, name.c_str());
  }

  // The overwrite question is ours, not the chooser's: it must be about the name with the
  // default extension added, which is the file that will be written.
  bool confirmed = false;
  while (F->RunModal(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    if (chosen == nullptr) continue;
    const std::string file = chosen;
    g_free(chosen);
    const std::string target = WithDefaultExt(file, Dialog.DefaultExt());
    if (Dialog.Options().Contains(ofOverwritePrompt) && FileExists(target) &&
        MessageBox(Owner, target + " already exists.\nDo you want to replace it?",
                   Dialog.Title().empty() ? "Save As" : Dialog.Title(),
                   MB_YESNO | MB_ICONWARNING) != IDYES)
      continue;
    Dialog.SetFileName(file);
    GtkFileFilter* chosen_filter = gtk_file_chooser_get_filter(chooser);
    for (size_t i = 0; i < filters.size(); ++i)
      if (filters[i] == chosen_filter) Dialog.SetFilterIndex(static_cast<int>(i) + 1);
    confirmed = true;
    break;
  }
  gtk_widget_destroy(dialog);
  return confirmed;
}

bool TGtkBackend::OpenURL(const std::string& Url) {
  GError* error = nullptr;
  // Hands the address to the desktop's handler for its scheme; no shell parses it.
  const gboolean ok = g_app_info_launch_default_for_uri(Url.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return ok != FALSE;
}

bool TGtkBackend::SelectFolder(TForm* Owner, const std::string& Title, std::string& Folder) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      Title.empty() ? "Select Folder" : Title.c_str(), OwnerWindow(Owner),
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, GtkOwnLabel("_Cancel"), GTK_RESPONSE_CANCEL,
      GtkOwnLabel("_Select"), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!Folder.empty()) gtk_file_chooser_set_current_folder(chooser, Folder.c_str());
  bool chosen = false;
  if (F->RunModal(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // A folder selected in the list, else the folder being shown.
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (name == nullptr) name = gtk_file_chooser_get_current_folder(chooser);
    if (name != nullptr) {
      Folder = name;
      g_free(name);
      chosen = true;
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

bool TGtkBackend::OpenFolder(const std::string& Path) {
  if (!g_file_test(Path.c_str(), G_FILE_TEST_IS_DIR)) return false;
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(Path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  // The desktop's handler of folders (its file manager) gets the URI; no shell parses it.
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  g_free(uri);
  return ok != FALSE;
}
