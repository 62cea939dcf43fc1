// SPDX-License-Identifier: GPL-3.0-or-later
// Shortcuts on Windows: a shell link written through the shell's own link object.
#include "Platform.h"
#include "Shortcut.h"

#include <QDir>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>

namespace obscurion {

namespace {
// Writes a .lnk file for a ShortcutRequest and reports failures as the system's own text.
// makeShortcut checks the names, finds the folder, fills in a shell link object, saves it through
// the object's IPersistFile interface and moves the file into place. The small classes tie COM's
// lifetime to scope: the apartment must be entered before an interface pointer is obtained and
// left after the last one is released. Win32 codes go through systemError, COM results through
// comError first.
QString systemError(DWORD number)
{
    wchar_t *text = nullptr;
    // The system allocates the text, so it has to be freed with LocalFree below. Inserts are
    // ignored because no arguments are passed to fill placeholders such as %1.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, number, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString description = length ? QString::fromWCharArray(text, int(length)).trimmed()
                                 : QStringLiteral("Error %1").arg(number);
    if (text)
        LocalFree(text);
    return description;
}

// Unwraps a Win32 error carried in an HRESULT: 0x80070005 becomes 5, access denied. Other results
// are looked up by their whole value.
QString comError(HRESULT result)
{
    if (HRESULT_FACILITY(result) == FACILITY_WIN32)
        return systemError(DWORD(HRESULT_CODE(result)));
    return systemError(DWORD(result));
}

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// The COM apartment of the calling thread for the time of one shortcut; Qt may have
// entered one already, which is then used as it is.
class ComApartment
{
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        // Only a successful CoInitializeEx is balanced, and that includes S_FALSE for a thread
        // already in such an apartment. After RPC_E_CHANGED_MODE nothing was entered, so leaving
        // would undo someone else's call.
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
    bool usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return m_result; }

private:
    HRESULT m_result;
};

// Owns one COM reference and releases it at the end of the scope. It cannot be copied, since two
// owners would release the same reference twice.
template<typename Interface> class ComPointer
{
public:
    ComPointer() = default;
    ~ComPointer()
    {
        if (m_pointer)
            m_pointer->Release();
    }
    ComPointer(const ComPointer &) = delete;
    ComPointer &operator=(const ComPointer &) = delete;
    Interface *operator->() const { return m_pointer; }
    Interface **out() { return &m_pointer; }
    // For calls that hand out an interface. Use it only while the pointer is empty: a held one
    // would be overwritten without being released.
    void **outVoid() { return reinterpret_cast<void **>(&m_pointer); }

private:
    Interface *m_pointer = nullptr;
};

// The hot key as the shell link takes it: a virtual key in the low byte, the modifiers in
// the high byte; "Ctrl+Alt+O" and the like, as the shell writes it. Nothing for no key.
WORD hotKeyCode(const QString &text)
{
    // Ctrl+Alt+O gives modifiers 2 | 4 = 6 and key 0x4F, together 0x064F. Unknown words are passed
    // over, the last key named wins, and modifiers without a key give 0.
    BYTE modifiers = 0;
    WORD key = 0;
    for (const QString &part : text.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().toUpper();
        if (name == QLatin1String("CTRL"))
            modifiers |= HOTKEYF_CONTROL;
        else if (name == QLatin1String("ALT"))
            modifiers |= HOTKEYF_ALT;
        else if (name == QLatin1String("SHIFT"))
            modifiers |= HOTKEYF_SHIFT;
        else if (name.size() == 1 && name.at(0).isLetterOrNumber() && name.at(0).unicode() < 128)
            key = name.at(0).unicode();
        else if (name.size() >= 2 && name.startsWith(QLatin1Char('F'))) {
            bool ok = false;
            const int number = name.mid(1).toInt(&ok);
            // F5 gives VK_F1 + 4; F0 or F25 leaves the key unset.
            if (ok && number >= 1 && number <= 24)
                key = WORD(VK_F1 + number - 1);
        }
    }
    return key ? WORD(key | (modifiers << 8)) : 0;
}
} // namespace

namespace {
QString specialFolder(int32_t folder)
{
    int csidl = 0;
    switch (folder) {
    case ShortcutFolder::Desktop:
        csidl = CSIDL_DESKTOPDIRECTORY;
        break;
    case ShortcutFolder::Programs:
        csidl = CSIDL_PROGRAMS;
        break;
    case ShortcutFolder::StartMenu:
        csidl = CSIDL_STARTMENU;
        break;
    case ShortcutFolder::StartUp:
        csidl = CSIDL_STARTUP;
        break;
    default:
        return {};
    }
    wchar_t path[MAX_PATH] = {};
    // The flag has the shell create the folder if it does not exist. An empty result, also given
    // for an unknown folder number, makes makeShortcut stop.
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                path)))
        return {};
    return QDir::fromNativeSeparators(QString::fromWCharArray(path));
}
} // namespace

// A shell link written through the shell's own link object, saved under a temporary
// name and moved over an earlier link in one step.
ShortcutResult SystemPlatform::makeShortcut(const ShortcutRequest &request)
{
    ShortcutResult result;
    if (!isPlainFileName(request.description) ||
        (!request.subFolder.isEmpty() && !isPlainFileName(request.subFolder))) {
        result.error = systemError(ERROR_INVALID_NAME);
        return result;
    }
    QString folder = specialFolder(request.folder);
    if (folder.isEmpty()) {
        result.error = systemError(ERROR_PATH_NOT_FOUND);
        return result;
    }
    if (!request.subFolder.isEmpty()) {
        // One level is enough: the sub-folder is a single plain name. The result is ignored
        // because the folder may already exist; if it is really absent, saving the link fails and
        // reports it.
        folder += QLatin1Char('/') + request.subFolder;
        (void)CreateDirectoryW(wide(QDir::toNativeSeparators(folder)).c_str(), nullptr);
    }
    const QString linkPath = QDir::toNativeSeparators(folder + QLatin1Char('/') +
                                                      request.description + QStringLiteral(".lnk"));
    const QString temporaryPath = QDir::toNativeSeparators(
        folder + QStringLiteral("/~") + request.description + QStringLiteral(".lnk.tmp"));
    // Set before the COM work, so later failures still tell which file was meant.
    result.path = linkPath;

    // Declared before the COM pointers, so it is destroyed after them and they are released while
    // COM is still usable.
    ComApartment apartment;
    if (!apartment.usable()) {
        result.error = comError(apartment.result());
        return result;
    }
    ComPointer<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.outVoid());
    if (FAILED(hr)) {
        result.error = comError(hr);
        return result;
    }
    (void)link->SetShowCmd(request.windowStyle);
    // 0 means no usable key was named, and the link then gets no hot key.
    if (const WORD key = hotKeyCode(request.hotKey))
        (void)link->SetHotkey(key);
    hr = link->SetPath(wide(QDir::toNativeSeparators(request.targetPath)).c_str());
    if (SUCCEEDED(hr) && !request.iconLocation.isEmpty()) {
        // "path,index" as the shell's own object takes it.
        QString iconPath = request.iconLocation;
        int index = 0;
        // "C:\x\app.exe,3" gives the path and index 3. In "C:\a,b.ico" the part after the comma is
        // no number, so the whole text stays the path with index 0.
        if (const qsizetype comma = iconPath.lastIndexOf(QLatin1Char(',')); comma > 0) {
            bool ok = false;
            const int number = iconPath.mid(comma + 1).trimmed().toInt(&ok);
            if (ok) {
                index = number;
                iconPath.truncate(comma);
            }
        }
        hr = link->SetIconLocation(wide(iconPath).c_str(), index);
    }
    // From here each step runs only while hr is a success, so the check below reports the first
    // failure.
    if (SUCCEEDED(hr))
        hr = link->SetDescription(wide(request.description).c_str());
    if (SUCCEEDED(hr))
        hr = link->SetWorkingDirectory(
            wide(QDir::toNativeSeparators(request.workingDirectory)).c_str());
    if (FAILED(hr)) {
        result.error = comError(hr);
        return result;
    }

    ComPointer<IPersistFile> file;
    // A second interface of the same link object, which saves what was set through the first.
    hr = link->QueryInterface(IID_IPersistFile, file.outVoid());
    if (SUCCEEDED(hr))
        hr = file->Save(wide(temporaryPath).c_str(), TRUE);
    if (FAILED(hr)) {
        (void)DeleteFileW(wide(temporaryPath).c_str());
        result.error = comError(hr);
        return result;
    }
    if (!MoveFileExW(wide(temporaryPath).c_str(), wide(linkPath).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
        // The error is read before DeleteFileW, which could replace it with its own.
        result.error = systemError(GetLastError());
        (void)DeleteFileW(wide(temporaryPath).c_str());
    }
    return result;
}

} // namespace obscurion
