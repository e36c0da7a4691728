#pragma once
// The host interface: how a Terminal talks to whoever hosts it (a view, the headless runner).
// Every operation has a default, so a host overrides only what it needs; only `send` must be
// given.
//
// Lifetime: the terminal holds its host through a std::weak_ptr and never keeps it alive. With
// no host (or one already gone) calls are skipped: replies are dropped and the terminal uses
// the fallbacks named below.
//
// Threads and locks: unless noted, every call is made on the thread that feeds the terminal,
// with the terminal lock held. A host only copies, posts to a queue or sends bytes from here;
// it never takes the terminal lock again and never waits for a thread that might need it.
// Operations that carry a `completion` may call it later from any thread.

#include "orvik/cells/Color.h"
#include "orvik/protocols/KittyClipboardHost.h"
#include "orvik/protocols/ProgressReport.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

class Terminal;
struct WindowManipulationCommand;
struct TerminalProgramStatus;
struct ImageSizeRequest;
enum class CursorStyle : uint8_t;
enum class MousePointerShape : uint8_t;

// One bit per byte value.
using ByteSet = std::bitset<256>;

// The control bytes a paste must not deliver when the host cannot read the child's own
// terminal settings: interrupt, discard, start, reprint, stop, kill, literal-next, word-erase,
// suspend and quit.
inline ByteSet approximateTerminalControlBytes() {
    ByteSet set;
    for (uint8_t byte : {0x03, 0x0F, 0x11, 0x12, 0x13, 0x15, 0x16, 0x17, 0x1A, 0x1C}) {
        set.set(byte);
    }
    return set;
}

struct CellPixelSize {
    int width = 0;
    int height = 0;
};

struct TerminalColors {
    Color foreground;
    Color background;
};

class TerminalDelegate {
public:
    virtual ~TerminalDelegate() = default;

    // 1-2. The cursor became visible or hidden (DECTCEM, screen switch, soft reset).
    virtual void showCursor(Terminal& source) {}
    virtual void hideCursor(Terminal& source) {}
    // 3-4. New window and icon titles (OSC 0/1/2, the title stack, setTitle/setIconTitle).
    virtual void setTerminalTitle(Terminal& source, std::string_view title) {}
    virtual void setTerminalIconTitle(Terminal& source, std::string_view title) {}
    // 5. A window request (CSI t); returned bytes are sent to the program as the reply.
    virtual std::optional<std::string> windowCommand(Terminal& source,
                                                     const WindowManipulationCommand& command) {
        return std::nullopt;
    }
    // 6. The grid size changed (DECCOLM, resize).
    virtual void sizeChanged(Terminal& source) {}
    // 7. Reply bytes for the program; valid only during the call.
    virtual void send(Terminal& source, std::span<const uint8_t> data) = 0;
    // 8. The normal or alternate screen became active, or the terminal was reset.
    virtual void bufferActivated(Terminal& source) {}
    // 9-10. Synchronized output (mode 2026) began or ended; the timeout hook is for hosts that
    // time it themselves.
    virtual void synchronizedOutputChanged(Terminal& source, bool active) {}
    virtual void scheduleSynchronizedOutputTimeout(Terminal& source, uint32_t afterMilliseconds) {}
    // 11.
    virtual void bell(Terminal& source) {}
    // 12.
    virtual void selectionChanged(Terminal& source) {}
    // 13. Whether the program may set the current directory and document (OSC 6/7) and read
    // screen checksums (DECRQCRA).
    virtual bool isProcessTrusted(Terminal& source) { return true; }
    // 14. The cell size in pixels for pixel reports, when the host knows it.
    virtual std::optional<CellPixelSize> cellSizeInPixels(Terminal& source) { return std::nullopt; }
    // 15. Mouse tracking mode or shift capture changed.
    virtual void mouseModeChanged(Terminal& source) {}
    // 16-17. Pointer shapes a program asks for (OSC 22).
    virtual bool supportsMousePointerShape(Terminal& source, MousePointerShape shape) {
        return false;
    }
    virtual void mousePointerShapeChanged(Terminal& source) {}
    // 18. DECSCUSR.
    virtual void cursorStyleChanged(Terminal& source, CursorStyle newStyle) {}
    // 19-20. OSC 7 and OSC 6 stored a new current directory or document; read it from the
    // terminal. It is the program's text, unparsed: use it only as a file:// URL, never as a
    // command.
    virtual void hostCurrentDirectoryUpdated(Terminal& source) {}
    virtual void hostCurrentDocumentUpdated(Terminal& source) {}
    // 21. Palette entry `index` changed, or every entry when it is absent (also reverse video).
    virtual void colorChanged(Terminal& source, std::optional<int> index) {}
    // 22-24. The dynamic colours changed. The terminal already holds the new colour when it
    // calls, so the default (keeping it) does nothing. A host may set the colour back from
    // here: the terminal guards against the loop.
    virtual void setForegroundColor(Terminal& source, Color color) {}
    virtual void setBackgroundColor(Terminal& source, Color color) {}
    virtual void setCursorColor(Terminal& source, std::optional<Color> color) {}
    // 25. The colours OSC 10/11 queries report; nothing means the terminal's own.
    virtual std::optional<TerminalColors> getColors(Terminal& source) { return std::nullopt; }
    // 26. OSC 1337 payloads the engine does not handle itself.
    virtual void iTermContent(Terminal& source, std::string_view content) {}
    // 27. OSC 52 set: the decoded bytes, possibly empty.
    virtual void clipboardCopy(Terminal& source, std::string_view content) {}
    // 28-29. OSC 52 query. Reading the clipboard hands the user's data to any program, even one
    // on a remote host: a host answers only when the user allowed it in the settings. The
    // request form lets a host answer later by itself (returning true).
    virtual std::optional<std::string> clipboardRead(Terminal& source) { return std::nullopt; }
    virtual bool clipboardReadRequest(Terminal& source, std::string_view selection) {
        return false;
    }
    // 30. The bytes a paste must not deliver: the child's own terminal control characters.
    virtual ByteSet terminalControlBytesForPaste(Terminal& source) {
        return approximateTerminalControlBytes();
    }
    // 31-36. The Kitty clipboard protocol. A false return means the host cannot do it.
    // Capabilities and paste events are asked under the terminal lock; the other four are
    // called on the protocol's own queue, without it.
    virtual KittyClipboardCapabilities kittyClipboardCapabilities(Terminal& source) { return {}; }
    virtual bool kittyClipboardSendPasteEvent(Terminal& source, std::span<const uint8_t> data) {
        send(source, data);
        return true;
    }
    virtual bool kittyClipboardAvailableMimeTypes(
        Terminal& source, KittyClipboardLocation location,
        std::function<void(std::vector<std::string> mimeTypes)> completion) {
        return false;
    }
    virtual bool kittyClipboardRead(Terminal& source, KittyClipboardLocation location,
                                    std::string mimeType,
                                    std::function<void(KittyClipboardReadResult)> completion) {
        return false;
    }
    virtual bool kittyClipboardWrite(Terminal& source, KittyClipboardLocation location,
                                     KittyClipboardWriteContent content,
                                     std::function<void(KittyClipboardWriteResult)> completion) {
        return false;
    }
    virtual bool kittyClipboardRequestPermission(
        Terminal& source, KittyClipboardPermissionRequest request,
        std::function<void(KittyClipboardPermissionResult)> completion) {
        return false;
    }
    // 37. OSC 9 and OSC 777 notifications: the program's text, to be shown escaped.
    virtual void notify(Terminal& source, std::string_view title, std::string_view body) {}
    // 38. OSC 9;4.
    virtual void progressReport(Terminal& source, const ProgressReport& report) {}
    // 39. The program-status records changed; the full snapshot.
    virtual void programStatusChanged(Terminal& source,
                                      const std::vector<TerminalProgramStatus>& records) {}
    // 40. A decoded RGBA bitmap (Sixel, Kitty graphics).
    virtual void createImageFromBitmap(Terminal& source,
                                       std::shared_ptr<const std::vector<uint8_t>> rgba, int width,
                                       int height) {}
    // 41. An encoded image file with the size the program asked for (OSC 1337 File).
    virtual void createImage(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> data,
                             const ImageSizeRequest& width, const ImageSizeRequest& height,
                             bool preserveAspectRatio) {}
};

} // namespace orvik
