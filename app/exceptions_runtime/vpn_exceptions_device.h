#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/providers/provider_container.h"

namespace vx {

class VpnCoreApi;

// A program (Windows: its path) or phone app (its package id) the user may add.
struct InstalledApp {
    std::string id;
    std::string label;
    bool isBrowser = false;

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

// The system's file-open dialog, asked for one file of one type group.
class ProgramFileDialog {
public:
    virtual ~ProgramFileDialog() = default;
    // The chosen file's path; none when the user cancelled. Throws FileDialogUnavailable when no
    // dialog can be shown.
    virtual QCoro::Task<std::optional<std::string>> pickOne(std::string groupLabel, std::string extension) = 0;
};

// Whether a file exists, asked synchronously.
class FileExistence {
public:
    virtual ~FileExistence() = default;
    virtual bool isFile(const std::string& path) const = 0;
};

// The files of this machine.
class LocalFileExistence final : public FileExistence {
public:
    bool isFile(const std::string& path) const override;
};

// What the exceptions screen asks of the device about programs.
class VpnExceptionsDevice {
public:
    virtual ~VpnExceptionsDevice() = default;
    virtual QCoro::Task<std::optional<InstalledApp>> pickProgram() = 0;
    // The given paths that exist as files.
    virtual QCoro::Task<std::set<std::string>> installed(std::vector<std::string> paths) = 0;
    // Normalised and lower-cased; empty when the host cannot say.
    virtual QCoro::Task<std::set<std::string>> registeredBrowsers() = 0;
};

// Windows: one program from the file dialog, flagged as a browser by the host's registry list.
class WindowsVpnExceptionsDevice final : public VpnExceptionsDevice {
public:
    WindowsVpnExceptionsDevice(std::shared_ptr<ProgramFileDialog> dialog, std::shared_ptr<VpnCoreApi> core,
                               std::shared_ptr<FileExistence> files);

    QCoro::Task<std::optional<InstalledApp>> pickProgram() override;
    QCoro::Task<std::set<std::string>> installed(std::vector<std::string> paths) override;
    QCoro::Task<std::set<std::string>> registeredBrowsers() override;

    // The path, or any program of the same file name, is a registered browser.
    static bool isRegisteredBrowser(const std::string& path, const std::set<std::string>& browsers);

private:
    std::shared_ptr<ProgramFileDialog> _dialog;
    std::shared_ptr<VpnCoreApi> _core;
    std::shared_ptr<FileExistence> _files;
};

// The system's file-open dialog; until the exceptions screen installs one, every pick is a cancel.
extern const Provider<std::shared_ptr<ProgramFileDialog>> programFileDialogProvider;
extern const Provider<std::shared_ptr<VpnExceptionsDevice>> vpnExceptionsDeviceProvider;

}  // namespace vx
