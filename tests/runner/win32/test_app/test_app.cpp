// The test application. Environment: VX_TEST_APP_REPORT names the report file (one line per
// thing seen, appended and flushed at once); VX_TEST_APP_FAIL makes the entry fail;
// VX_TEST_APP_CORE holds a core configuration to start once the host answers.
//
// Report lines: "arg <hex>", "status <state>", "started" or "start-failed <message>",
// "event <state> <message>", "link <hex>", "frame", "shutdown".

#include <windows.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "contract/app_links_channel.h"
#include "contract/core_channel.h"
#include "contract/events_channel.h"
#include "engine/app_loader.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "engine/win32/view_frame.h"
#include "tests/runner/win32/test_app/report_hex.h"

namespace {

using vx::engine::Value;

// From the process's environment block itself: the C runtime's copy misses later changes.
std::string Environment(const char* name) {
    // The first call returns the size with the closing null, the second the length without it, so
    // the resize drops the null: for "abc" they return 4 and 3. An unset variable gives 0 and
    // reads as empty.
    const DWORD size = ::GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0) return "";
    std::string value(size, '\0');
    value.resize(::GetEnvironmentVariableA(name, value.data(), size));
    return value;
}

// All state between the entry and the shutdown. vx_app_main creates it and vx_app_shutdown deletes
// it, and callbacks that may come later test the global pointer first.
struct App {
    HWND view = nullptr;
    WNDPROC viewProc = nullptr;
    std::string report;
    std::unique_ptr<vx::engine::MethodChannel> core;
    std::unique_ptr<vx::engine::EventChannel> links;
    std::unique_ptr<vx::engine::EventChannel> events;
    std::wstring status = L"waiting for the host";
    std::vector<std::wstring> lines;

    // The file is opened and closed for each line, so a test in another process can read it at
    // once and no line is lost if this process is terminated. Binary mode keeps the line end a
    // bare "\n". An empty name turns reporting off.
    void Report(const std::string& line) const {
        if (report.empty()) return;
        std::ofstream out(report, std::ios::app | std::ios::binary);
        out << line << "\n";
    }
    void Show(std::wstring line) {
        lines.push_back(std::move(line));
        // Keeps the newest eight lines, which bounds what Paint has to draw.
        if (lines.size() > 8) lines.erase(lines.begin());
        if (view) ::InvalidateRect(view, nullptr, FALSE);
    }
};

// Global because a window procedure and the callbacks below, which capture nothing, have no other
// way to reach the state.
App* app = nullptr;

std::wstring Wide(const std::string& utf8) {
    // The length is passed explicitly, so no closing null is counted or written. Empty text gives
    // size 0 and an empty result.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

void Paint(HWND window) {
    PAINTSTRUCT paint;
    // BeginPaint also marks the window's area as painted; without it Windows would keep sending
    // WM_PAINT.
    HDC dc = ::BeginPaint(window, &paint);
    RECT client;
    ::GetClientRect(window, &client);
    HBRUSH background = ::CreateSolidBrush(RGB(0x1b, 0x16, 0x3a));
    ::FillRect(dc, &client, background);
    ::DeleteObject(background);
    RECT band{client.left, client.top, client.right, client.top + 96};
    HBRUSH accent = ::CreateSolidBrush(RGB(0x7a, 0x3a, 0xd6));
    ::FillRect(dc, &band, accent);
    ::DeleteObject(accent);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0xff, 0xff, 0xff));
    HFONT title = ::CreateFontW(-28, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                                L"Tahoma");
    HFONT body = ::CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY,
                               0, L"Tahoma");
    // The font that was selected at first is kept and put back before the two fonts are deleted,
    // because a font must not be deleted while a device context still has it selected.
    HGDIOBJ previous = ::SelectObject(dc, title);
    RECT titleArea{client.left + 24, client.top + 30, client.right - 24, client.top + 80};
    ::DrawTextW(dc, L"VXVPN test application", -1, &titleArea, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
    ::SelectObject(dc, body);
    int y = client.top + 120;
    // The status comes first, then up to eight lines, 28 pixels apart: the ninth row starts at 120
    // + 8 * 28 = 344. DT_NOPREFIX keeps an ampersand in a link visible instead of underlining the
    // next letter.
    std::vector<std::wstring> shown{L"Host: " + app->status};
    shown.insert(shown.end(), app->lines.begin(), app->lines.end());
    for (const std::wstring& line : shown) {
        RECT area{client.left + 24, y, client.right - 24, y + 24};
        ::DrawTextW(dc, line.c_str(), -1, &area, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        y += 28;
    }
    ::SelectObject(dc, previous);
    ::DeleteObject(title);
    ::DeleteObject(body);
    ::EndPaint(window, &paint);
}

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM word, LPARAM data) {
    if (app && message == WM_PAINT) {
        Paint(window);
        return 0;
    }
    // Invalidating just asks for a later WM_PAINT; the drawing itself happens in Paint. The frame
    // is reported before it is presented.
    if (app && message == vx::engine::kDrawFrameMessage) {
        ::InvalidateRect(window, nullptr, FALSE);
        app->Report("frame");
        vx::engine::PresentFrame(window);
        return 0;
    }
    // Everything else goes to the procedure the view had before, through CallWindowProcW, as a
    // replaced procedure must be called. Without the state the default procedure takes over.
    return ::CallWindowProcW(app ? app->viewProc : ::DefWindowProcW, window, message, word, data);
}

// The outcome comes through the callback, possibly after the shutdown, hence the test of the
// pointer.
void StartCore(const std::string& configuration) {
    app->core->invokeMethod(std::string(vx::contract::core::kStart), Value(configuration),
                            [](vx::engine::MethodOutcome outcome) {
                                if (!app) return;
                                app->Report(outcome.ok() ? "started" : "start-failed " + outcome.error.message);
                            });
}

void ListenForEvents() {
    vx::engine::EventChannel::Listener listener;
    listener.onEvent = [](const Value& event) {
        // An event that is not a map is dropped without a line in the report.
        if (!app || !event.isMap()) return;
        const auto& map = event.as<vx::engine::ValueMap>();
        auto text = [&](std::string_view key) {
            // A key that is missing or does not hold a string reads as empty, so the event is
            // still reported.
            const auto it = map.find(Value(std::string(key)));
            return it != map.end() && it->second.isString() ? it->second.as<std::string>() : std::string();
        };
        app->Report("event " + text(vx::contract::events::kStateKey) + " " + text(vx::contract::events::kMessageKey));
        app->Show(L"Core: " + Wide(text(vx::contract::events::kStateKey)) + L" " +
                  Wide(text(vx::contract::events::kMessageKey)));
    };
    app->events->listen(Value(), std::move(listener));
}

}  // namespace

extern "C" __declspec(dllexport) int vx_app_main(const vx::engine::AppContext* context) {
    // Fails before anything is created, so the pointer stays null and a later shutdown returns at
    // once.
    if (!Environment("VX_TEST_APP_FAIL").empty()) return 1;
    app = new App;
    app->report = Environment("VX_TEST_APP_REPORT");
    // Arguments are reported before the view and the channels are touched, so they come first in
    // the report.
    for (const std::string& argument : context->arguments) app->Report("arg " + vx::test::ReportHex(argument));
    app->view = static_cast<HWND>(context->view);
    // The previous procedure is kept for two uses: ViewProc passes messages on to it, and the
    // shutdown puts it back.
    app->viewProc =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(app->view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ViewProc)));

    vx::engine::BinaryMessenger& messenger = *context->messenger;
    app->core = std::make_unique<vx::engine::MethodChannel>(messenger, std::string(vx::contract::core::kChannel));
    app->links = std::make_unique<vx::engine::EventChannel>(messenger, std::string(vx::contract::app_links::kChannel));
    app->events = std::make_unique<vx::engine::EventChannel>(messenger, std::string(vx::contract::events::kChannel));

    vx::engine::EventChannel::Listener links;
    links.onEvent = [](const Value& link) {
        if (!app || !link.isString()) return;
        app->Report("link " + vx::test::ReportHex(link.as<std::string>()));
        app->Show(L"Link: " + Wide(link.as<std::string>()));
    };
    // Both listeners are in place before the status is asked for, so a link or event the host
    // sends after its answer finds someone listening.
    app->links->listen(Value(), std::move(links));
    ListenForEvents();

    app->core->invokeMethod(std::string(vx::contract::core::kStatus), Value(), [](vx::engine::MethodOutcome outcome) {
        if (!app) return;
        // An error and an answer that is not a string are both reported as "no answer".
        const std::string state =
            outcome.ok() && outcome.value.isString() ? outcome.value.as<std::string>() : "no answer";
        app->Report("status " + state);
        app->status = L"answered, core " + Wide(state);
        ::InvalidateRect(app->view, nullptr, FALSE);
        // The core is started from inside the answer, so the "status" line stands in the report
        // before "started" or "start-failed".
        if (const std::string configuration = Environment("VX_TEST_APP_CORE"); !configuration.empty()) {
            StartCore(configuration);
        }
    });
    return 0;
}

// The order matters: the view gets its own procedure back first, so that no message reaches
// ViewProc any more, then the last line is written while the report's name still exists, and then
// the state goes. Setting the pointer to null makes late callbacks do nothing and a second call
// return at once.
extern "C" __declspec(dllexport) void vx_app_shutdown() {
    if (!app) return;
    ::SetWindowLongPtrW(app->view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(app->viewProc));
    app->Report("shutdown");
    delete app;
    app = nullptr;
}
