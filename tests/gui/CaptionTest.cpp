// The captions of the patchbay program on a real X server (Xvfb, started here):
// none on the main window, the program's name on its message boxes. Read as
// the window system holds them (WM_NAME, _NET_WM_NAME), not as Qt keeps them.

#include "ProgramRig.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pb::test {
namespace {

template <class T> using XReply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> XReply<T> reply(T* p) {
    return XReply<T>(p, &std::free);
}

// An X server of its own on a free display, and a connection to it.
class XServer {
public:
    XServer() {
        // -displayfd: the server picks a free display and writes its number
        // to standard output once it listens.
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments(
            {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        server_.start();
        if (!server_.waitForStarted(10000))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!server_.canReadLine() && std::chrono::steady_clock::now() < deadline)
            server_.waitForReadyRead(1000);
        if (!server_.canReadLine())
            return;
        display_ = ":" + server_.readLine().trimmed().toStdString();
        connection_ = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
    }
    ~XServer() {
        if (connection_)
            xcb_disconnect(connection_);
        server_.kill();
        server_.waitForFinished(10000);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ready() const { return connection_ != nullptr; }
    const std::string& display() const { return display_; }

    // The top-level windows shown now whose WM_CLASS instance is instance.
    std::vector<xcb_window_t> shown(const std::string& instance) const {
        std::vector<xcb_window_t> out;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const auto tree =
            reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr));
        if (!tree)
            return out;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const auto attributes = reply(xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            // WM_CLASS: the instance, a NUL, the class, a NUL.
            if (property(children[i], XCB_ATOM_WM_CLASS).c_str() == instance)
                out.push_back(children[i]);
        }
        return out;
    }

    // The bytes of a window's property; "" when it has none.
    std::string property(xcb_window_t window, xcb_atom_t atom) const {
        const auto value = reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr));
        if (!value)
            return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(value.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
    }
    std::string property(xcb_window_t window, const char* name) const {
        const auto atom = reply(xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        if (!atom || atom->atom == XCB_ATOM_NONE)
            return {};
        return property(window, atom->atom);
    }

    // The caption as the window system holds it: _NET_WM_NAME and WM_NAME.
    struct Caption {
        std::string netWmName, wmName;
    };
    Caption caption(xcb_window_t window) const {
        return {property(window, "_NET_WM_NAME"), property(window, XCB_ATOM_WM_NAME)};
    }

private:
    QProcess server_;
    std::string display_;
    xcb_connection_t* connection_ = nullptr;
};

class Captions : public ProgramRig {
protected:
    Captions() : ProgramRig("xcb") { env.insert("DISPLAY", QString::fromStdString(x.display())); }
    // The programs end before their X server does.
    ~Captions() override { stopAll(); }
    // The one window of the program shown now, once there is one.
    xcb_window_t shownWindow() {
        std::vector<xcb_window_t> windows;
        EXPECT_TRUE(waitFor(
            [&] {
                windows = x.shown("patchbay");
                return !windows.empty();
            },
            30000))
            << first.readAllStandardError().toStdString();
        EXPECT_EQ(windows.size(), 1u);
        return windows.empty() ? static_cast<xcb_window_t>(XCB_WINDOW_NONE) : windows.front();
    }

    XServer x;
};

TEST_F(Captions, TheMainWindowShowsNone) {
    ASSERT_TRUE(x.ready());
    start(first);
    ASSERT_TRUE(waitFor([&] { return fs::exists(ws.program() / "AggTable.dat"); }, 30000))
        << first.readAllStandardError().toStdString();
    EXPECT_TRUE(x.shown("patchbay").empty()); // started hidden

    // A second start brings the running copy's window forward.
    start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    const xcb_window_t window = shownWindow();
    ASSERT_NE(window, static_cast<xcb_window_t>(XCB_WINDOW_NONE));
    const auto caption = x.caption(window);
    EXPECT_EQ(caption.netWmName, "");
    EXPECT_EQ(caption.wmName, "");
}

TEST_F(Captions, AMessageBoxShowsTheProgramsName) {
    ASSERT_TRUE(x.ready());
    // A file where the work folder belongs: the start-up ends with an error box.
    writeFile(ws.work(), "not a folder");
    start(first);
    const xcb_window_t box = shownWindow();
    ASSERT_NE(box, static_cast<xcb_window_t>(XCB_WINDOW_NONE));
    const auto caption = x.caption(box);
    EXPECT_EQ(caption.netWmName, "Patch Bay");
    EXPECT_EQ(caption.wmName, "Patch Bay");
}

} // namespace
} // namespace pb::test
