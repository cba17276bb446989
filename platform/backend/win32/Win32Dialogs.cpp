// Modal dialogs and message boxes, and handing addresses and folders to the shell.
#include "platform/backend/win32/Win32Private.h"

#include <algorithm>
#include <vector>

#include "platform/forms/Dialogs.h"
#include "platform/rtl/WideText.h"
#include "platform/rtl/windows/Com.h"

#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shobjidl.h>

namespace {

// The longest file name the save dialog takes (the system's limit for long paths).
constexpr size_t MaxFileName = 32768;

// A dialog's filter in the system's form: name, zero, patterns joined by ';', zero, ..., zero.
std::wstring SystemFilter(const std::string& Filter) {
  std::wstring result;
  for (const TFilterEntry& entry : ParseFilter(Filter)) {
    std::string patterns;
    for (const std::string& p : entry.Patterns) patterns += (patterns.empty() ? "" : ";") + p;
    result += WideText(entry.Name) + L'\0' + WideText(patterns) + L'\0';
  }
  if (!result.empty()) result += L'\0';
  return result;
}

DWORD SaveDialogFlags(TOpenOptions Options) {
  // The process's current folder is never the dialog's to change.
  DWORD flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
  const std::pair<TOpenOption, DWORD> mapped[] = {
      {ofOverwritePrompt, OFN_OVERWRITEPROMPT},
      {ofHideReadOnly, OFN_HIDEREADONLY},
      {ofEnableSizing, OFN_ENABLESIZING},
      {ofPathMustExist, OFN_PATHMUSTEXIST},
      {ofCreatePrompt, OFN_CREATEPROMPT},
      {ofNoReadOnlyReturn, OFN_NOREADONLYRETURN},
      {ofNoTestFileCreate, OFN_NOTESTFILECREATE},
      {ofNoValidate, OFN_NOVALIDATE},
      {ofShareAware, OFN_SHAREAWARE},
  };
  for (const auto& [option, flag] : mapped)
    if (Options.Contains(option)) flags |= flag;
  return flags;
}

}  // namespace

int TWin32Backend::MessageBox(TForm* Owner, const std::string& Text, const std::string& Caption,
                              int Flags) {
  const TModalScope modal(*F);
  const int answer = MessageBoxW(OwnerWindow(Owner), WideText(Text).c_str(),
                                 WideText(Caption).c_str(), static_cast<UINT>(Flags));
  // A box that could not be shown was not agreed to.
  return answer != 0 ? answer : IDCANCEL;
}

bool TWin32Backend::ExecuteSaveDialog(TSaveDialog& Dialog, TForm* Owner) {
  const std::wstring filter = SystemFilter(Dialog.Filter());
  const std::wstring folder = WideText(Dialog.InitialDir());
  const std::wstring ext = WideText(Dialog.DefaultExt());
  const std::wstring title = WideText(Dialog.Title());
  std::wstring name = WideText(Dialog.FileName());
  if (name.size() >= MaxFileName) name.clear();
  std::vector<wchar_t> file(MaxFileName, L'\0');
  std::copy(name.begin(), name.end(), file.begin());

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = OwnerWindow(Owner);
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(std::max(Dialog.FilterIndex(), 1));
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  // The system adds the extension to a name without one, and the overwrite question is then
  // about that name: the file that will be written.
  ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
  ofn.Flags = SaveDialogFlags(Dialog.Options());

  const TModalScope modal(*F);
  bool confirmed = GetSaveFileNameW(&ofn) != FALSE;
  if (!confirmed && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    // A proposed name the system does not take: offer the dialog without it.
    std::fill(file.begin(), file.end(), L'\0');
    confirmed = GetSaveFileNameW(&ofn) != FALSE;
  }
  if (!confirmed) return false;
  Dialog.SetFileName(Utf8Text(file.data()));
  Dialog.SetFilterIndex(static_cast<int>(ofn.nFilterIndex));
  return true;
}

bool TWin32Backend::OpenURL(const std::string& Url) {
  const TComScope com;
  // The address goes to the handler of its scheme; no command line is parsed.
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", WideText(Url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool TWin32Backend::SelectFolder(TForm* Owner, const std::string& Title, std::string& Folder) {
  const TComScope com;
  TComPtr<IFileOpenDialog> dialog;
  const HRESULT made = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IFileOpenDialog, dialog.OutVoid());
  if (FAILED(made)) throw Exception("Cannot open the folder chooser: " + WinErrorMessage(made));
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                     FOS_NOCHANGEDIR);
  if (!Title.empty()) dialog->SetTitle(WideText(Title).c_str());
  if (!Folder.empty()) {
    TComPtr<IShellItem> start;
    if (SUCCEEDED(SHCreateItemFromParsingName(WideText(Folder).c_str(), nullptr, IID_IShellItem,
                                              start.OutVoid())))
      dialog->SetFolder(start.Get());
  }
  {
    const TModalScope modal(*F);
    // Cancelled (or failed): nothing chosen.
    if (FAILED(dialog->Show(OwnerWindow(Owner)))) return false;
  }
  TComPtr<IShellItem> result;
  if (FAILED(dialog->GetResult(result.Out()))) return false;
  PWSTR path = nullptr;
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return false;
  Folder = Utf8Text(path);
  CoTaskMemFree(path);
  return true;
}

bool TWin32Backend::OpenFolder(const std::string& Path) {
  const std::wstring path = WideText(Path);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  const TComScope com;
  // The folder goes to the shell's handler of folders (the file manager); no command line is
  // parsed.
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}
