// The window's tree served over AT-SPI, the protocol of Linux's screen readers (Orca): the
// launcher is an application on the accessibility bus, each node an object of its own, answered
// by one thread of ours from the last tree published, which it never shares while it is read.
#include "platform/accessibility.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace morvane::platform {
namespace {

// Node paths are this prefix plus a number from `ids_`, and the application's is the prefix plus
// "root". `register_objects` hangs its fallback tables here, so an object placed outside the
// prefix would not be reached by them.
constexpr const char* path_prefix = "/org/a11y/atspi/accessible";
// It lies under `path_prefix`, so the same lookup finds it as finds the nodes. A node's path
// cannot equal it, since what follows the prefix there starts with a digit.
constexpr const char* application_path = "/org/a11y/atspi/accessible/root";
// Stands for "no object": the answer for a child index out of range, and for the application's
// parent as long as the registry has named none.
constexpr const char* null_path = "/org/a11y/atspi/null";
constexpr const char* application_name = "Morvane Launcher";

constexpr const char* accessible_interface = "org.a11y.atspi.Accessible";
constexpr const char* application_interface = "org.a11y.atspi.Application";
constexpr const char* action_interface = "org.a11y.atspi.Action";
constexpr const char* value_interface = "org.a11y.atspi.Value";
constexpr const char* component_interface = "org.a11y.atspi.Component";
constexpr const char* text_interface = "org.a11y.atspi.Text";
constexpr const char* event_interface = "org.a11y.atspi.Event.Object";

// AT-SPI's numbers for the roles and states used here.
enum : std::uint32_t {
    role_dialog = 16,
    role_frame = 23,
    role_label = 29,
    role_list = 31,
    role_menu_item = 35,
    role_panel = 39,
    role_popup_menu = 41,
    role_progress_bar = 42,
    role_push_button = 43,
    role_status_bar = 54,
    role_application = 75,
    role_entry = 79,
};
enum : unsigned {
    // These are bit positions, not masks: `state` shifts 1 by them, so `state_active` gives the
    // value 2 and `state_enabled` the value 256.
    state_active = 1,
    state_editable = 7,
    state_enabled = 8,
    state_focusable = 11,
    state_focused = 12,
    state_modal = 16,
    state_sensitive = 24,
    state_showing = 25,
    state_single_line = 26,
    state_visible = 30,
};

// One object on the bus: a node of the tree, or the application above the window.
struct Served {
    // Points into the `root` of the `Snapshot` that holds this object, so it is good for as long
    // as that snapshot is kept and no longer.
    const AccessibleNode* node = nullptr; // none for the application
    // Kept as a path rather than a pointer so that `tell_changes` can compare it between two
    // snapshots and see that a node has moved to another parent.
    std::string parent;                   // its parent's path; none for the application
    int index_in_parent = 0;
    std::vector<std::string> children; // their paths
};

// A tree as served: every object by its path. Built by the window's thread, then read only.
struct Snapshot {
    // The snapshot's own copy of the window's tree. The `Served` entries point to nodes inside it,
    // so a snapshot must not be copied or moved once they are filled: the pointers would still
    // lead to the old tree.
    AccessibleNode root;
    std::unordered_map<std::string, Served> objects;
};

// What AT-SPI calls a role: its number, its name, and its name in the user's words.
struct RoleFacts {
    std::uint32_t number;
    const char* name;
    const char* in_french;
};

// By `AccessibleRole`, in its order.
constexpr RoleFacts role_facts[] = {
    {role_frame, "frame", "fenêtre"},
    {role_entry, "entry", "champ de texte"},
    {role_panel, "panel", "panneau"},
    {role_list, "list", "liste"},
    {role_push_button, "push button", "bouton"},
    {role_label, "label", "texte"},
    {role_progress_bar, "progress bar", "barre de progression"},
    {role_status_bar, "status bar", "barre d'état"},
    {role_dialog, "dialog", "dialogue"},
    {role_popup_menu, "popup menu", "menu"},
    {role_menu_item, "menu item", "élément de menu"},
};
// The table is indexed by the enum's value, so an entry too few would be read past the end. The
// check counts up to `MenuItem`, which must therefore stay the last role. It does not see the
// order: two entries swapped would compile and give wrong roles.
static_assert(std::size(role_facts) == static_cast<std::size_t>(AccessibleRole::MenuItem) + 1);
constexpr RoleFacts application_facts{role_application, "application", "application"};

// A null node means the application, which has no `AccessibleRole` of its own and so no place in
// the table.
const RoleFacts& facts_of(const Served& served) {
    return served.node ? role_facts[static_cast<std::size_t>(served.node->role)]
                       : application_facts;
}

// The constant answers some properties and methods give.
constexpr char toolkit_name[] = "Morvane";
constexpr char toolkit_version[] = "1";
constexpr char atspi_version[] = "2.1";
constexpr char locale_name[] = "fr_FR.UTF-8";
constexpr char press_name[] = "click";
constexpr char press_name_in_french[] = "appuyer";
constexpr char no_text[] = "";

// This test and the next two decide both which calls sd-bus lets through (by `find_with`) and what
// `interfaces` announces. Using the same functions in both places keeps an object from announcing
// an interface it does not answer.
bool has_text(const Served& served) {
    return served.node && (served.node->role == AccessibleRole::Label ||
                           served.node->role == AccessibleRole::Entry ||
                           served.node->role == AccessibleRole::StatusBar);
}

bool has_value(const Served& served) {
    return served.node && served.node->role == AccessibleRole::ProgressBar;
}

bool has_action(const Served& served) {
    return served.node && served.node->pressable;
}

// What a text object reads: a field's contents, else its name.
const std::string& text_of(const Served& served) {
    // Reads the node without a test, so it must be called only for objects that pass `has_text`,
    // which excludes the application.
    return served.node->role == AccessibleRole::Entry ? served.node->text : served.node->name;
}

// The byte offset of the code point `index` of UTF-8 text (its end when past it).
std::size_t byte_offset(std::string_view text, long index) {
    // AT-SPI counts characters while the strings are bytes. Each turn steps over one lead byte,
    // then over the continuation bytes after it (those of the form 10xxxxxx). In "état", whose
    // first letter takes two bytes, index 1 gives byte 2, index 4 gives byte 5, and index 9 gives
    // 5 too, the end.
    std::size_t at = 0;
    for (long seen = 0; at < text.size() && seen < index; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            ++at;
        }
    }
    return at;
}

// Counts the bytes that are not continuation bytes, that is one for each character: "état" is 5
// bytes and gives 4. It must count as `byte_offset` steps, or the lengths announced would not
// match the offsets accepted.
long code_points(std::string_view text) {
    long count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return count;
}

// Two threads meet here. The window's thread builds a snapshot and leaves it in `published_` under
// `lock_`; the serving thread takes it into `current_` and answers from that without the lock.
// This works because a snapshot is not changed once published, and because `current_` changes only
// between two rounds of sd-bus calls, on the thread that answers them. A reference obtained inside
// a handler therefore stays good until the handler returns.
class Server {
  public:
    static Server& get() {
        static Server* server = new Server; // lives to the end: its thread may still answer
        return *server;
    }

    void publish(const AccessibleNode& root) {
        // Nobody to serve (no accessibility bus): no tree is kept either.
        if (silent_) {
            return;
        }
        std::lock_guard guard(lock_);
        // The window may hand over the same tree again and again. The comparison of the whole tree
        // spares a new snapshot and a wake-up of the serving thread when nothing has changed.
        if (published_ && published_->root == root) {
            return;
        }
        // Replaces the pointer and leaves the former snapshot alone: the serving thread may still
        // hold it and read it. It must be set before the thread starts, since `serve` relies on
        // finding a first tree.
        published_ = build(root);
        if (!started_) {
            started_ = true;
            // Made before the thread, which reads `wake_` without the lock. Being non-blocking, it
            // cannot hold up the window's thread on a write, nor the serving thread on a read.
            wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            std::thread([this] { serve(); }).detach();
        } else if (wake_ >= 0) {
            // An eventfd adds up what is written to it. Three trees published before the thread
            // wakes leave a count of 3, which one read clears; the thread then takes the last
            // tree, and the two before it are not announced.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
        }
    }

    // Under the lock because `do_action` copies the handler from the serving thread. A press
    // already being handled goes on with the handler it copied.
    void set_handler(std::function<void(const std::string&)> handler) {
        std::lock_guard guard(lock_);
        handler_ = std::move(handler);
    }

    void stop() {
        // Set before the write: the thread that the write wakes must find it true when it tests
        // its loop again, or it would go back to sleep. The call asks the thread to end and
        // returns without waiting for it.
        stopping_ = true;
        std::lock_guard guard(lock_);
        if (wake_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
        }
    }

  private:
    Server() = default;

    // The snapshot of a tree: each node's path from its key, kept for the launcher's life so that
    // a screen reader's reference to a node stays good while the node is there.
    std::shared_ptr<const Snapshot> build(const AccessibleNode& root) {
        auto snapshot = std::make_shared<Snapshot>();
        // The copy comes before `add`, which records pointers to the nodes: they must lead into
        // the snapshot, not into the caller's tree, which the window is free to change after the
        // call.
        snapshot->root = root;
        // The reference stays good while `add` puts more objects into the map, since an
        // `unordered_map` does not move its elements when it grows.
        Served& application = snapshot->objects[application_path];
        application.children.push_back(add(*snapshot, snapshot->root, application_path, 0));
        return snapshot;
    }

    // Records a node and all below it, and returns the path given to it, which the caller lists
    // among its children. The children go first, as the node's entry needs their paths.
    std::string add(Snapshot& snapshot, const AccessibleNode& node, const std::string& parent,
                    int index) {
        // A key not seen before gets the next number: the first three keys get 1, 2 and 3. Entries
        // are not removed from `ids_`, so a card that a filter hides and then shows again comes
        // back at the same path, and no other key takes its number meanwhile.
        auto [id, fresh] = ids_.try_emplace(node.key, ids_.size() + 1);
        std::string path = std::string(path_prefix) + "/" + std::to_string(id->second);
        // Two nodes with one key would be one object: the second gets a path of its own.
        if (snapshot.objects.contains(path)) {
            // The suffix is the number of objects recorded so far: a second node whose key has
            // number 5, met when 12 objects are recorded, becomes "5_12". Such a path depends on
            // what comes before the node, so it may differ in the next tree; distinct keys are
            // what keeps paths stable.
            path += "_" + std::to_string(snapshot.objects.size());
        }
        Served served{&node, parent, index, {}};
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            served.children.push_back(add(snapshot, node.children[i], path, static_cast<int>(i)));
        }
        snapshot.objects[path] = std::move(served);
        return path;
    }

    // The serving thread: connects to the accessibility bus, says the application is there, then
    // answers and tells of each new tree until the window ends.
    void serve() {
        // The connection is opened, used and closed on this thread. An sd-bus connection is not
        // made for use by several threads at once, so the other methods reach this one through
        // `published_` and `wake_`, and leave `bus_` alone.
        sd_bus* bus = connect();
        if (!bus) {
            silent_ = true; // no bus: nobody to tell
            return;
        }
        bus_ = bus;
        unique_name_ = nullptr;
        // The string belongs to the connection: it may be used until the bus is closed below, and
        // needs no freeing. References to our objects carry it, so it must be known before `embed`
        // and before any answer.
        sd_bus_get_unique_name(bus, &unique_name_);
        // Gives `current_` a tree before anything can be asked. From here on it is not null, which
        // `box_in` and `tell_changes` count on.
        take_published();
        // The objects are registered before `embed` makes the application known, so that whoever
        // hears of it finds something there. If either step fails, the connection is closed and
        // `silent_` makes later calls to `publish` return at once.
        if (!register_objects() || !embed()) {
            sd_bus_flush_close_unref(bus);
            bus_ = nullptr;
            silent_ = true;
            return;
        }
        while (!stopping_) {
            // A positive result means that something was handled and that more may wait. The queue
            // has to be emptied before `poll`: messages sd-bus has already read no longer make the
            // descriptor readable, and they would sit there while the thread slept.
            if (sd_bus_process(bus, nullptr) > 0) {
                continue;
            }
            // The events for the bus are asked anew on each turn, since sd-bus wants to write as
            // well as read when output is pending. The second descriptor is what lets the window
            // end the wait, for a new tree or for the stop.
            pollfd waits[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                               {wake_, POLLIN, 0}};
            std::uint64_t timeout = UINT64_MAX;
            sd_bus_get_timeout(bus, &timeout);
            // Without a timeout from sd-bus, the wait has no limit and an idle window costs
            // nothing.
            int wait_ms = -1;
            if (timeout != UINT64_MAX) {
                wait_ms = 1000; // sd-bus's timeouts are coarse here: once a second is enough
            }
            // A signal that interrupts the wait is no failure: the loop simply turns again.
            // Another error ends the serving.
            if (::poll(waits, 2, wait_ms) < 0 && errno != EINTR) {
                break;
            }
            if (waits[1].revents & POLLIN) {
                std::uint64_t count = 0;
                // Reading sets the counter back to zero; left as it is, the descriptor would stay
                // readable and `poll` would return at once on every turn.
                [[maybe_unused]] const ssize_t got = ::read(wake_, &count, sizeof count);
                // Holds the former snapshot through the comparison. Once `take_published` has
                // replaced `current_`, this may be its last owner, and the nodes compared below
                // live in it.
                const std::shared_ptr<const Snapshot> before = current_;
                take_published();
                tell_changes(*before, *current_);
                sd_bus_flush(bus);
            }
        }
        unembed();
        sd_bus_flush_close_unref(bus);
        bus_ = nullptr;
    }

    void take_published() {
        std::lock_guard guard(lock_);
        // Only the pointer is copied under the lock, so the window's thread does not wait while a
        // tree is read or compared.
        current_ = published_;
    }

    // The accessibility bus: the address AT_SPI_BUS_ADDRESS gives, else the one the session's
    // accessibility service gives.
    static sd_bus* connect() {
        // An empty address at the end means that no bus was found, whichever step failed. The
        // caller takes a null result as "nobody to serve", not as an error to report.
        std::string address;
        if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) {
            address = given;
        } else {
            sd_bus* session = nullptr;
            if (sd_bus_open_user(&session) < 0) {
                return nullptr;
            }
            sd_bus_message* reply = nullptr;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            const char* found = nullptr;
            if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                   "GetAddress", &error, &reply, "") >= 0 &&
                sd_bus_message_read(reply, "s", &found) >= 0 && found) {
                // Copied into the string because `found` points into the reply, which is released
                // just below.
                address = found;
            }
            sd_bus_message_unref(reply);
            sd_bus_error_free(&error);
            sd_bus_flush_close_unref(session);
        }
        if (address.empty()) {
            return nullptr;
        }
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) {
            return nullptr;
        }
        // Being a bus client makes sd-bus greet the bus on starting and receive a unique name;
        // without it this would be a plain connection between two peers, with no name to put in
        // our references. It has to be set before the start.
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            return nullptr;
        }
        return bus;
    }

    bool embed() {
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // Gives the registry a reference to our application object and receives one to the
        // registry's own, which becomes the application's parent in `property_parent`.
        const int called = sd_bus_call_method(bus_, "org.a11y.atspi.Registry", application_path,
                                              "org.a11y.atspi.Socket", "Embed", &error, &reply,
                                              "(so)", unique_name_, application_path);
        const char* name = nullptr;
        const char* path = nullptr;
        if (called >= 0 && sd_bus_message_read(reply, "(so)", &name, &path) >= 0 && name && path) {
            // Copied before the reply that holds them is released.
            desktop_name_ = name;
            desktop_path_ = path;
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        // The call alone decides. A reply that cannot be read as a reference still counts as
        // accepted: the desktop's path then stays empty and `property_parent` answers with
        // `null_path`.
        return called >= 0;
    }

    void unembed() {
        // Neither error nor reply is looked at, since the connection is closed right after
        // whatever the answer. It has to come before that closing, as it uses both the bus and its
        // unique name.
        sd_bus_call_method(bus_, "org.a11y.atspi.Registry", application_path,
                           "org.a11y.atspi.Socket", "Unembed", nullptr, nullptr, "(so)",
                           unique_name_, application_path);
    }

    // The object at a path of the tree being served, if any.
    const Served* find(const char* path) const {
        // An unknown path is an ordinary case: a screen reader may still hold a reference to a
        // node that has left the tree. The null result makes `find_with` say that the object is
        // not there.
        if (!current_ || !path) {
            return nullptr;
        }
        const auto found = current_->objects.find(path);
        return found == current_->objects.end() ? nullptr : &found->second;
    }

    static Server& of(void* userdata) { return *static_cast<Server*>(userdata); }

    // Which objects have an interface: sd-bus asks before each call on a path below the prefix.
    template <bool (*Has)(const Served&)>
    static int find_with(sd_bus*, const char* path, const char*, void* userdata, void** found,
                         sd_bus_error*) {
        // Returning 0 tells sd-bus that the object lacks this interface, and the call is refused
        // without reaching a handler. So a question about the value of a label stops here, and
        // `property_value` may read its node without testing it.
        const Served* served = of(userdata).find(path);
        if (!served || !Has(*served)) {
            return 0;
        }
        *found = userdata;
        // Returning 1 accepts the object; `found` holds what the handler gets as its `userdata`,
        // here the server itself. The handler looks the object up again by its path.
        return 1;
    }
    static bool any(const Served&) { return true; }
    static bool is_application(const Served& served) { return !served.node; }
    static bool is_node(const Served& served) { return served.node != nullptr; }

    // Fallback tables answer for every path below the prefix, with `find_with` deciding object by
    // object. The tree can thus change from one snapshot to the next with nothing to register or
    // withdraw. The tables are static because sd-bus keeps pointers to them after this method
    // returns.
    bool register_objects() {
        static const sd_bus_vtable accessible[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Name", "s", property_name, 0, 0),
            SD_BUS_PROPERTY("Description", "s", property_description, 0, 0),
            SD_BUS_PROPERTY("Parent", "(so)", property_parent, 0, 0),
            SD_BUS_PROPERTY("ChildCount", "i", property_child_count, 0, 0),
            SD_BUS_PROPERTY("Locale", "s", text_property<locale_name>, 0, 0),
            SD_BUS_PROPERTY("AccessibleId", "s", property_id, 0, 0),
            SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", child_at_index, 0),
            SD_BUS_METHOD("GetChildren", "", "a(so)", children, 0),
            SD_BUS_METHOD("GetIndexInParent", "", "i", index_in_parent, 0),
            SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", relation_set, 0),
            SD_BUS_METHOD("GetRole", "", "u", role, 0),
            SD_BUS_METHOD("GetRoleName", "", "s", role_name, 0),
            SD_BUS_METHOD("GetLocalizedRoleName", "", "s", localized_role_name, 0),
            SD_BUS_METHOD("GetState", "", "au", state, 0),
            SD_BUS_METHOD("GetAttributes", "", "a{ss}", attributes, 0),
            SD_BUS_METHOD("GetApplication", "", "(so)", application, 0),
            SD_BUS_METHOD("GetInterfaces", "", "as", interfaces, 0),
            SD_BUS_VTABLE_END};
        static const sd_bus_vtable application[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("ToolkitName", "s", text_property<toolkit_name>, 0, 0),
            SD_BUS_PROPERTY("Version", "s", text_property<toolkit_version>, 0, 0),
            SD_BUS_PROPERTY("AtspiVersion", "s", text_property<atspi_version>, 0, 0),
            SD_BUS_WRITABLE_PROPERTY("Id", "i", property_application_id,
                                     set_property_application_id, 0, 0),
            SD_BUS_METHOD("GetLocale", "u", "s", text_answer<locale_name>, 0),
            SD_BUS_VTABLE_END};
        static const sd_bus_vtable action[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("NActions", "i", property_action_count, 0, 0),
            SD_BUS_METHOD("GetDescription", "i", "s", action_description, 0),
            SD_BUS_METHOD("GetName", "i", "s", text_answer<press_name>, 0),
            SD_BUS_METHOD("GetLocalizedName", "i", "s", text_answer<press_name_in_french>, 0),
            SD_BUS_METHOD("GetKeyBinding", "i", "s", text_answer<no_text>, 0),
            SD_BUS_METHOD("GetActions", "", "a(sss)", actions, 0),
            SD_BUS_METHOD("DoAction", "i", "b", do_action, 0),
            SD_BUS_VTABLE_END};
        static const sd_bus_vtable value[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("MinimumValue", "d", number_property<0>, 0, 0),
            SD_BUS_PROPERTY("MaximumValue", "d", number_property<1>, 0, 0),
            SD_BUS_PROPERTY("MinimumIncrement", "d", number_property<0>, 0, 0),
            SD_BUS_PROPERTY("CurrentValue", "d", property_value, 0, 0),
            SD_BUS_PROPERTY("Text", "s", property_description, 0, 0),
            SD_BUS_VTABLE_END};
        static const sd_bus_vtable component[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Contains", "iiu", "b", contains, 0),
            SD_BUS_METHOD("GetExtents", "u", "(iiii)", extents, 0),
            SD_BUS_METHOD("GetPosition", "u", "ii", position, 0),
            SD_BUS_METHOD("GetSize", "", "ii", size, 0),
            SD_BUS_METHOD("GetLayer", "", "u", layer, 0),
            SD_BUS_METHOD("GetMDIZOrder", "", "n", z_order, 0),
            SD_BUS_METHOD("GrabFocus", "", "b", component_false, 0),
            SD_BUS_METHOD("GetAlpha", "", "d", alpha, 0),
            SD_BUS_VTABLE_END};
        static const sd_bus_vtable text[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("CharacterCount", "i", property_character_count, 0, 0),
            SD_BUS_PROPERTY("CaretOffset", "i", property_caret, 0, 0),
            SD_BUS_METHOD("GetText", "ii", "s", text_between, 0),
            SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", whole_text_at, 0),
            SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", whole_text_at, 0),
            SD_BUS_METHOD("GetCharacterAtOffset", "i", "i", character_at, 0),
            SD_BUS_VTABLE_END};
        // libatspi asks every application for its cache of objects: it has none to give.
        static const sd_bus_vtable cache[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", no_items, 0),
            SD_BUS_VTABLE_END};
        // The null slots leave each registration to the connection, which drops it on closing. The
        // chain stops at the first failure, and `serve` then closes the bus, so a partly
        // registered application is not announced.
        return sd_bus_add_object_vtable(bus_, nullptr, "/org/a11y/atspi/cache",
                                        "org.a11y.atspi.Cache", cache, this) >= 0 &&
               sd_bus_add_fallback_vtable(bus_, nullptr, path_prefix, accessible_interface,
                                          accessible, find_with<any>, this) >= 0 &&
               sd_bus_add_fallback_vtable(bus_, nullptr, path_prefix, application_interface,
                                          application, find_with<is_application>, this) >= 0 &&
               sd_bus_add_fallback_vtable(bus_, nullptr, path_prefix, action_interface, action,
                                          find_with<has_action>, this) >= 0 &&
               sd_bus_add_fallback_vtable(bus_, nullptr, path_prefix, value_interface, value,
                                          find_with<has_value>, this) >= 0 &&
               sd_bus_add_fallback_vtable(bus_, nullptr, path_prefix, component_interface,
                                          component, find_with<is_node>, this) >= 0 &&
               sd_bus_add_fallback_vtable(bus_, nullptr, path_prefix, text_interface, text,
                                          find_with<has_text>, this) >= 0;
    }

    static int no_items(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "a((so)(so)(so)iiassusau)", 0);
    }

    // The object a call is on; sd-bus asked `find_with` first, so it is there.
    static const Served& called(sd_bus_message* message, void* userdata) {
        // Dereferences without a test: it may be used only in handlers reached through
        // `find_with`. That excludes `no_items`, whose table is registered on a path that is not
        // in the snapshot.
        return *of(userdata).find(sd_bus_message_get_path(message));
    }
    // The same lookup for property getters, which sd-bus hands the path directly instead of a
    // message to take it from.
    static const Served& asked(const char* path, void* userdata) {
        return *of(userdata).find(path);
    }

    int append_reference(sd_bus_message* message, const std::string& path) const {
        // An empty path is how callers ask for the reference to nothing. It goes out with an empty
        // bus name, since our own name would claim an object of ours.
        if (path.empty()) {
            return sd_bus_message_append(message, "(so)", "", null_path);
        }
        return sd_bus_message_append(message, "(so)", unique_name_, path.c_str());
    }

    // A property, or a method's answer, that is the same text for every object.
    template <const char* Text>
    static int text_property(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                             void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", Text);
    }
    template <const char* Text>
    static int text_answer(sd_bus_message* message, void*, sd_bus_error*) {
        // `Text` is a template argument, which may be a named array such as `press_name` but not a
        // string literal; this is why the constant answers are arrays of their own. The call's
        // arguments are not read, so the same text comes back for any index.
        return sd_bus_reply_method_return(message, "s", Text);
    }
    template <int Value>
    static int number_property(sd_bus*, const char*, const char*, const char*,
                               sd_bus_message* reply, void*, sd_bus_error*) {
        // The cast is needed: "d" makes sd-bus take a double from the variable arguments, and an
        // int passed there would be read wrongly.
        return sd_bus_message_append(reply, "d", static_cast<double>(Value));
    }

    static int role(sd_bus_message* message, void* userdata, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "u", facts_of(called(message, userdata)).number);
    }
    static int role_name(sd_bus_message* message, void* userdata, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "s", facts_of(called(message, userdata)).name);
    }
    static int localized_role_name(sd_bus_message* message, void* userdata, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "s",
                                          facts_of(called(message, userdata)).in_french);
    }

    static int property_name(sd_bus*, const char* path, const char*, const char*,
                             sd_bus_message* reply, void* userdata, sd_bus_error*) {
        const Served& served = asked(path, userdata);
        return sd_bus_message_append(reply, "s",
                                     served.node ? served.node->name.c_str() : application_name);
    }
    static int property_description(sd_bus*, const char* path, const char*, const char*,
                                    sd_bus_message* reply, void* userdata, sd_bus_error*) {
        const Served& served = asked(path, userdata);
        return sd_bus_message_append(reply, "s",
                                     served.node ? served.node->description.c_str() : "");
    }
    static int property_parent(sd_bus*, const char* path, const char*, const char*,
                               sd_bus_message* reply, void* userdata, sd_bus_error*) {
        const Server& server = of(userdata);
        const Served& served = asked(path, userdata);
        // The application's parent lives in another process, under the registry's bus name, so it
        // cannot go through `append_reference`, which puts our own name on the reference.
        if (!served.node) {
            return sd_bus_message_append(
                reply, "(so)", server.desktop_name_.c_str(),
                server.desktop_path_.empty() ? null_path : server.desktop_path_.c_str());
        }
        return server.append_reference(reply, served.parent);
    }
    static int property_child_count(sd_bus*, const char* path, const char*, const char*,
                                    sd_bus_message* reply, void* userdata, sd_bus_error*) {
        return sd_bus_message_append(
            reply, "i", static_cast<std::int32_t>(asked(path, userdata).children.size()));
    }
    static int property_id(sd_bus*, const char* path, const char*, const char*,
                           sd_bus_message* reply, void* userdata, sd_bus_error*) {
        const Served& served = asked(path, userdata);
        return sd_bus_message_append(reply, "s", served.node ? served.node->key.c_str() : "");
    }

    static int child_at_index(sd_bus_message* message, void* userdata, sd_bus_error*) {
        std::int32_t index = 0;
        // A negative result returned from a handler makes sd-bus answer the call with an error, so
        // a malformed request needs no reply built here. The other handlers that read arguments do
        // the same.
        if (const int read = sd_bus_message_read(message, "i", &index); read < 0) {
            return read;
        }
        const Served& served = called(message, userdata);
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(message, &reply);
        // The sign is tested before the cast, which would turn -1 into a huge number. An index out
        // of range gets the reference to nothing rather than an error.
        const bool inside = index >= 0 && static_cast<std::size_t>(index) < served.children.size();
        of(userdata).append_reference(reply, inside ? served.children[index] : std::string());
        // With a null bus, sd-bus sends the message on the connection it was made for. Sending
        // does not take over our reference, so it is released on the next line whether sending
        // worked or not.
        const int sent = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return sent;
    }
    static int children(sd_bus_message* message, void* userdata, sd_bus_error*) {
        const Served& served = called(message, userdata);
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(message, &reply);
        // The array is opened and filled by hand because its length is known only at run time;
        // with no children, the container is closed empty and the answer is still valid.
        sd_bus_message_open_container(reply, 'a', "(so)");
        for (const std::string& child : served.children) {
            of(userdata).append_reference(reply, child);
        }
        sd_bus_message_close_container(reply);
        const int sent = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return sent;
    }
    static int index_in_parent(sd_bus_message* message, void* userdata, sd_bus_error*) {
        const Served& served = called(message, userdata);
        // The application gets -1: it does not know its place among the registry's children, and
        // its `index_in_parent` of 0 would pass for a real one.
        return sd_bus_reply_method_return(message, "i", served.node ? served.index_in_parent : -1);
    }
    static int relation_set(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "a(ua(so))", 0);
    }
    static int state(sd_bus_message* message, void* userdata, sd_bus_error*) {
        const Served& served = called(message, userdata);
        // Built as one 64-bit set, then sent as two 32-bit words, low word first, as AT-SPI
        // expects. These four bits give 0x43000100; a pressable node adds bit 11 and sends
        // 0x43000900. The states used here are all below 32, so the second word is 0.
        std::uint64_t states = (1ull << state_enabled) | (1ull << state_sensitive) |
                               (1ull << state_visible) | (1ull << state_showing);
        if (const AccessibleNode* node = served.node) {
            // A field can take the focus without being pressable, so its role counts as well.
            if (node->pressable || node->role == AccessibleRole::Entry) {
                states |= 1ull << state_focusable;
            }
            if (node->focused) {
                states |= 1ull << state_focused;
            }
            if (node->role == AccessibleRole::Entry) {
                states |= (1ull << state_editable) | (1ull << state_single_line);
            }
            if (node->role == AccessibleRole::Frame) {
                states |= 1ull << state_active;
            }
            if (node->role == AccessibleRole::Dialog) {
                states |= 1ull << state_modal;
            }
        }
        return sd_bus_reply_method_return(message, "au", 2,
                                          static_cast<std::uint32_t>(states & 0xFFFFFFFFu),
                                          static_cast<std::uint32_t>(states >> 32));
    }
    static int attributes(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "a{ss}", 1, "toolkit", "Morvane");
    }
    static int application(sd_bus_message* message, void* userdata, sd_bus_error*) {
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(message, &reply);
        of(userdata).append_reference(reply, application_path);
        const int sent = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return sent;
    }
    static int interfaces(sd_bus_message* message, void* userdata, sd_bus_error*) {
        const Served& served = called(message, userdata);
        // Must list what `register_objects` lets through for this object: the `accessible` table
        // for all of them, the application's or the component's according to `node`, and the rest
        // by the same tests.
        std::vector<const char*> names{accessible_interface};
        if (!served.node) {
            names.push_back(application_interface);
        } else {
            names.push_back(component_interface);
        }
        if (has_action(served)) {
            names.push_back(action_interface);
        }
        if (has_value(served)) {
            names.push_back(value_interface);
        }
        if (has_text(served)) {
            names.push_back(text_interface);
        }
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(message, &reply);
        sd_bus_message_open_container(reply, 'a', "s");
        for (const char* name : names) {
            sd_bus_message_append(reply, "s", name);
        }
        sd_bus_message_close_container(reply);
        const int sent = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return sent;
    }

    static int property_application_id(sd_bus*, const char*, const char*, const char*,
                                       sd_bus_message* reply, void* userdata, sd_bus_error*) {
        return sd_bus_message_append(reply, "i", of(userdata).application_id_);
    }
    static int set_property_application_id(sd_bus*, const char*, const char*, const char*,
                                           sd_bus_message* value, void* userdata, sd_bus_error*) {
        // Reads straight into the field that `property_application_id` gives back: the number is
        // chosen by whoever writes it, and the launcher only keeps it.
        return sd_bus_message_read(value, "i", &of(userdata).application_id_);
    }

    static int property_action_count(sd_bus*, const char*, const char*, const char*,
                                     sd_bus_message* reply, void*, sd_bus_error*) {
        // One action, the press, without looking at the node: the interface exists only on
        // pressable nodes.
        return sd_bus_message_append(reply, "i", 1);
    }
    static int action_description(sd_bus_message* message, void* userdata, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "s",
                                          called(message, userdata).node->description.c_str());
    }
    static int actions(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "a(sss)", 1, press_name, press_name_in_french,
                                          no_text);
    }
    static int do_action(sd_bus_message* message, void* userdata, sd_bus_error*) {
        std::int32_t index = 0;
        if (const int read = sd_bus_message_read(message, "i", &index); read < 0) {
            return read;
        }
        const std::string key = called(message, userdata).node->key;
        std::function<void(const std::string&)> handler;
        {
            // The handler is copied under the lock and called outside it. The mutex is not
            // recursive, so a handler that published a tree or set another handler would otherwise
            // block on itself, and the window's thread would wait for as long as the handler ran.
            std::lock_guard guard(of(userdata).lock_);
            handler = of(userdata).handler_;
        }
        // Action 0 is the only one. Another index, or a press that comes before a handler is set,
        // is answered with false. True means that the key was handed over, not that the control
        // has acted.
        const bool taken = index == 0 && handler;
        if (taken) {
            handler(key);
        }
        return sd_bus_reply_method_return(message, "b", taken ? 1 : 0);
    }

    static int property_value(sd_bus*, const char* path, const char*, const char*,
                              sd_bus_message* reply, void* userdata, sd_bus_error*) {
        // A progress bar with no known total is read as 0, since the property has to carry a
        // number.
        return sd_bus_message_append(reply, "d", asked(path, userdata).node->value.value_or(0.0));
    }

    static int component_false(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "b", 0);
    }

    // Where an object lies, in the coordinates asked: the screen's (0), the window's (1) or its
    // parent's (2); nothing for one not drawn now.
    AccessibleBox box_in(const Served& served, std::uint32_t coordinates) const {
        // The zero box also serves `contains`: with no width and no height, no point lies inside
        // it.
        if (!served.node || !served.node->box) {
            return {};
        }
        AccessibleBox box = *served.node->box;
        // The frame is recognised by its address in the snapshot, which holds because
        // `served.node` points into that same `root`. It needs a case of its own: its box is a
        // place on the screen, while the others are measured from the window's corner.
        const bool is_frame = served.node == &current_->root;
        // `value_or` returns a temporary, which the reference keeps alive to the end of the
        // method. A window with no known place counts as lying at 0, 0.
        const AccessibleBox& window = current_->root.box.value_or(AccessibleBox{});
        if (is_frame) {
            return coordinates == 0 ? box : AccessibleBox{0, 0, box.width, box.height};
        }
        // For a window at (100, 50), a card at (20, 30) in it and a button at (25, 40) in that
        // card: the button is at (125, 90) on the screen, (25, 40) in the window and (5, 10) in
        // its parent.
        if (coordinates == 0) {
            box.x += window.x;
            box.y += window.y;
        } else if (coordinates == 2) {
            const Served* parent = find(served.parent.c_str());
            // When the parent is the frame, nothing is subtracted: the box is already measured
            // from the frame's corner, and taking away the frame's place on the screen would mix
            // the two systems. A parent without a box leaves window coordinates too.
            if (parent && parent->node && parent->node != &current_->root && parent->node->box) {
                box.x -= parent->node->box->x;
                box.y -= parent->node->box->y;
            }
        }
        return box;
    }
    static int extents(sd_bus_message* message, void* userdata, sd_bus_error*) {
        std::uint32_t coordinates = 0;
        if (const int read = sd_bus_message_read(message, "u", &coordinates); read < 0) {
            return read;
        }
        const AccessibleBox box = of(userdata).box_in(called(message, userdata), coordinates);
        return sd_bus_reply_method_return(message, "(iiii)", box.x, box.y, box.width, box.height);
    }
    static int position(sd_bus_message* message, void* userdata, sd_bus_error*) {
        std::uint32_t coordinates = 0;
        if (const int read = sd_bus_message_read(message, "u", &coordinates); read < 0) {
            return read;
        }
        const AccessibleBox box = of(userdata).box_in(called(message, userdata), coordinates);
        return sd_bus_reply_method_return(message, "ii", box.x, box.y);
    }
    static int size(sd_bus_message* message, void* userdata, sd_bus_error*) {
        // The size is the same in any coordinates; the window's are asked because they need no
        // other box.
        const AccessibleBox box = of(userdata).box_in(called(message, userdata), 1);
        return sd_bus_reply_method_return(message, "ii", box.width, box.height);
    }
    static int contains(sd_bus_message* message, void* userdata, sd_bus_error*) {
        std::int32_t x = 0, y = 0;
        std::uint32_t coordinates = 0;
        if (const int read = sd_bus_message_read(message, "iiu", &x, &y, &coordinates); read < 0) {
            return read;
        }
        const AccessibleBox box = of(userdata).box_in(called(message, userdata), coordinates);
        // The right and bottom edges are outside: a box at x = 10 that is 5 wide holds 10 to 14,
        // so two boxes side by side do not both claim the same pixel.
        const bool inside =
            x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height;
        return sd_bus_reply_method_return(message, "b", inside ? 1 : 0);
    }
    static int layer(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "u", 3u); // a widget's
    }
    static int z_order(sd_bus_message* message, void*, sd_bus_error*) {
        // "n" is D-Bus's 16-bit integer, hence the type.
        return sd_bus_reply_method_return(message, "n", static_cast<std::int16_t>(0));
    }
    static int alpha(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "d", 1.0);
    }

    static int property_character_count(sd_bus*, const char* path, const char*, const char*,
                                        sd_bus_message* reply, void* userdata, sd_bus_error*) {
        // In characters, not bytes, so that the count can be used as an end for `text_between`.
        return sd_bus_message_append(
            reply, "i", static_cast<std::int32_t>(code_points(text_of(asked(path, userdata)))));
    }
    static int property_caret(sd_bus*, const char* path, const char*, const char*,
                              sd_bus_message* reply, void* userdata, sd_bus_error*) {
        const Served& served = asked(path, userdata);
        const bool field = served.node->role == AccessibleRole::Entry;
        // The tree does not carry the caret's place, so a field reports the end of its contents;
        // texts that cannot be edited report 0.
        return sd_bus_message_append(
            reply, "i", field ? static_cast<std::int32_t>(code_points(served.node->text)) : 0);
    }
    static int text_between(sd_bus_message* message, void* userdata, sd_bus_error*) {
        std::int32_t start = 0, end = 0;
        if (const int read = sd_bus_message_read(message, "ii", &start, &end); read < 0) {
            return read;
        }
        const std::string& text = text_of(called(message, userdata));
        // A negative start is taken as 0, and a negative end as the end of the text, AT-SPI's
        // usual way to ask for everything. On "état", 1 and 3 become bytes 2 and 4 and give "ta".
        // Offsets past the end stop at it, and a start at or after the end gives an empty text.
        const std::size_t from = byte_offset(text, std::max(start, 0));
        const std::size_t to = end < 0 ? text.size() : byte_offset(text, end);
        return sd_bus_reply_method_return(message, "s",
                                          from < to ? text.substr(from, to - from).c_str() : "");
    }
    // The text read at an offset, whatever the unit asked: a label is read whole.
    static int whole_text_at(sd_bus_message* message, void* userdata, sd_bus_error*) {
        const std::string& text = text_of(called(message, userdata));
        // The bounds returned cover the whole text, from 0 to its length in characters, so that a
        // reader going on from the end finds nothing more to read.
        return sd_bus_reply_method_return(message, "sii", text.c_str(), 0,
                                          static_cast<std::int32_t>(code_points(text)));
    }
    static int character_at(sd_bus_message* message, void* userdata, sd_bus_error*) {
        std::int32_t offset = 0;
        if (const int read = sd_bus_message_read(message, "i", &offset); read < 0) {
            return read;
        }
        const std::string& text = text_of(called(message, userdata));
        const std::size_t at = byte_offset(text, std::max(offset, 0));
        const std::int32_t character =
            at < text.size() ? static_cast<unsigned char>(text[at]) : 0; // the lead byte
        return sd_bus_reply_method_return(message, "i", character);
    }

    // Tells the screen readers what changed between two trees: children added and removed
    // (each event carries its child), names, values and the focus.
    void tell_changes(const Snapshot& before, const Snapshot& after) {
        // Walks the new tree and looks each path up in the old one, which stable paths make
        // possible. An object that is new is skipped, and one that is gone is not met at all:
        // their parents' events speak for them.
        for (const auto& [path, now] : after.objects) {
            const auto was = before.objects.find(path);
            if (was == before.objects.end()) {
                continue;
            }
            const Served& then = was->second;
            if (then.children != now.children) {
                for (std::size_t i = 0; i < then.children.size(); ++i) {
                    // A child is gone from here if it left the tree or hangs under another parent
                    // now. From [a, b] to [b, c], `a` is removed at its old index 0 and `c` added
                    // at its new index 1; `b` changes place without an event, as does a mere
                    // change of order.
                    if (!after.objects.contains(then.children[i]) ||
                        after.objects.at(then.children[i]).parent != path) {
                        emit(path, "ChildrenChanged", "remove", static_cast<int>(i),
                             then.children[i]);
                    }
                }
                for (std::size_t i = 0; i < now.children.size(); ++i) {
                    const auto old = before.objects.find(now.children[i]);
                    // The counterpart for arrivals: a node that existed under another parent is
                    // announced here as added, and under its former parent as removed.
                    if (old == before.objects.end() || old->second.parent != path) {
                        emit(path, "ChildrenChanged", "add", static_cast<int>(i), now.children[i]);
                    }
                }
            }
            // The application has no name, value or focus to compare; only its children matter.
            if (!now.node || !then.node) {
                continue;
            }
            if (now.node->name != then.node->name) {
                // The signature reads: the detail, two numbers, a variant, a dictionary. The
                // arguments follow that order, and the variant takes its own signature first, here
                // "s", before its content. The last 0 is the number of dictionary entries.
                sd_bus_emit_signal(bus_, path.c_str(), event_interface, "PropertyChange",
                                   "siiva{sv}", "accessible-name", 0, 0, "s",
                                   now.node->name.c_str(), 0);
            }
            // The optionals are compared, so going from 0 to an unknown total also sends an event,
            // though both are reported as 0.
            if (now.node->value != then.node->value) {
                sd_bus_emit_signal(bus_, path.c_str(), event_interface, "PropertyChange",
                                   "siiva{sv}", "accessible-value", 0, 0, "d",
                                   now.node->value.value_or(0.0), 0);
            }
            if (now.node->focused != then.node->focused) {
                sd_bus_emit_signal(bus_, path.c_str(), event_interface, "StateChanged", "siiva{sv}",
                                   "focused", now.node->focused ? 1 : 0, 0, "i", 0, 0);
            }
        }
        // A node that comes focused is said to be: its parent's event named it only.
        for (const auto& [path, now] : after.objects) {
            if (now.node && now.node->focused && !before.objects.contains(path)) {
                sd_bus_emit_signal(bus_, path.c_str(), event_interface, "StateChanged", "siiva{sv}",
                                   "focused", 1, 0, "i", 0, 0);
            }
        }
    }

    void emit(const std::string& path, const char* member, const char* detail, int index,
              const std::string& child) {
        // The variant carries a reference to the child, so a screen reader can tell which one is
        // meant even when it has left the tree.
        sd_bus_emit_signal(bus_, path.c_str(), event_interface, member, "siiva{sv}", detail, index,
                           0, "(so)", unique_name_, child.c_str(), 0);
    }

    // Guards `published_`, `handler_`, `ids_` and `started_`. It is not held while the bus is
    // used, so a slow bus cannot hold up the window.
    std::mutex lock_;
    std::shared_ptr<const Snapshot> published_; // the window's last tree
    std::function<void(const std::string&)> handler_;
    std::unordered_map<std::string, std::size_t> ids_; // key → path, for the launcher's life
    bool started_ = false;
    int wake_ = -1;
    // This flag and the next are atomic because one thread writes them and the other reads them
    // outside `lock_`: the loop of `serve` tests this one, and `publish` tests `silent_` before
    // taking the lock.
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> silent_ = false;

    // The serving thread's own.
    std::shared_ptr<const Snapshot> current_;
    sd_bus* bus_ = nullptr;
    // Borrowed from `bus_`: not to be read once that is closed.
    const char* unique_name_ = nullptr;
    std::string desktop_name_;
    std::string desktop_path_;
    std::int32_t application_id_ = 0;
};

} // namespace

void publish_accessibility_tree(const AccessibleNode& root) {
    Server::get().publish(root);
}

void set_accessibility_press_handler(std::function<void(const std::string& key)> handler) {
    Server::get().set_handler(std::move(handler));
}

void stop_accessibility() {
    // Harmless when no tree was published: with no event descriptor there is nothing to wake.
    Server::get().stop();
}

} // namespace morvane::platform
