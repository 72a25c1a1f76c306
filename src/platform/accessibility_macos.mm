// The window's tree for VoiceOver: each node an accessibility element of AppKit's, made the
// children of the window's content view, kept by key from one tree to the next so that
// VoiceOver's cursor stays on its element, and a press handed to the window as a screen reader's
// press elsewhere is.
#include "platform/accessibility.h"

#import <AppKit/AppKit.h>
#include <map>
#include <string>

namespace {

std::function<void(const std::string&)> press_handler;

} // namespace

@interface MorvaneAccessibleElement : NSAccessibilityElement {
  @public
    NSString* key;
    NSString* role;
    NSString* subrole;
    NSString* label;
    NSString* help;
    id value;
    NSArray* children;
    id parent;
    BOOL pressable;
    BOOL focused;
    BOOL drawn;
    NSRect box;   // in the window's points from its top left corner
    NSView* view; // the window's content view
}
@end

@implementation MorvaneAccessibleElement
- (void)dealloc {
    [key release];
    [role release];
    [subrole release];
    [label release];
    [help release];
    [value release];
    [children release];
    [super dealloc];
}
- (BOOL)isAccessibilityElement {
    return YES;
}
- (NSString*)accessibilityRole {
    return role;
}
- (NSString*)accessibilitySubrole {
    return subrole;
}
- (NSString*)accessibilityLabel {
    return label;
}
- (NSString*)accessibilityHelp {
    return help;
}
- (id)accessibilityValue {
    return value;
}
- (NSArray*)accessibilityChildren {
    return children;
}
- (id)accessibilityParent {
    return parent;
}
- (BOOL)isAccessibilityFocused {
    return focused;
}
- (NSRect)accessibilityFrame {
    if (!drawn || view == nil || [view window] == nil) {
        return NSZeroRect;
    }
    // The content view's origin is at its bottom left.
    const NSRect bounds = [view bounds];
    const NSRect in_view =
        NSMakeRect(box.origin.x, NSHeight(bounds) - box.origin.y - box.size.height, box.size.width,
                   box.size.height);
    const NSRect in_window = [view convertRect:in_view toView:nil];
    return [(id)[view window] convertRectToScreen:in_window];
}
- (BOOL)accessibilityPerformPress {
    if (!pressable || !press_handler) {
        return NO;
    }
    press_handler(std::string([key UTF8String]));
    return YES;
}
@end

namespace morvane::platform {
namespace {

NSString* text(const std::string& value) {
    NSString* made = [NSString stringWithUTF8String:value.c_str()];
    return made != nil ? made : @"";
}

NSString* role_of(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::Frame:
    case AccessibleRole::Panel:
    case AccessibleRole::Dialog:
    case AccessibleRole::StatusBar:
        return NSAccessibilityGroupRole;
    case AccessibleRole::Entry:
        return NSAccessibilityTextFieldRole;
    case AccessibleRole::List:
        return NSAccessibilityListRole;
    case AccessibleRole::PushButton:
        return NSAccessibilityButtonRole;
    case AccessibleRole::Label:
        return NSAccessibilityStaticTextRole;
    case AccessibleRole::ProgressBar:
        return NSAccessibilityProgressIndicatorRole;
    case AccessibleRole::Menu:
        return NSAccessibilityMenuRole;
    case AccessibleRole::MenuItem:
        return NSAccessibilityMenuItemRole;
    }
    return NSAccessibilityGroupRole;
}

// The elements by key, kept while their node is in the tree.
std::map<std::string, MorvaneAccessibleElement*> elements;
AccessibleNode shown;
std::string focused_key;

MorvaneAccessibleElement* element_for(const AccessibleNode& node, id parent, NSView* view,
                                      std::map<std::string, MorvaneAccessibleElement*>& kept) {
    MorvaneAccessibleElement* element = nil;
    if (const auto found = elements.find(node.key); found != elements.end()) {
        element = found->second;
        elements.erase(found);
    } else {
        element = [[MorvaneAccessibleElement alloc] init];
    }
    kept[node.key] = element;
    [element->key release];
    element->key = [text(node.key) retain];
    [element->role release];
    element->role = [role_of(node.role) retain];
    [element->subrole release];
    element->subrole =
        node.role == AccessibleRole::Dialog ? [NSAccessibilityDialogSubrole retain] : nil;
    [element->label release];
    element->label = [text(node.name) retain];
    [element->help release];
    element->help = [text(node.description) retain];
    [element->value release];
    element->value = node.value ? [[NSNumber numberWithDouble:*node.value] retain]
                     : node.role == AccessibleRole::Entry ? [text(node.text) retain]
                                                          : nil;
    element->parent = parent;
    element->pressable = node.pressable;
    element->focused = node.focused;
    element->drawn = node.box.has_value();
    if (node.box) {
        element->box = NSMakeRect(node.box->x, node.box->y, node.box->width, node.box->height);
    }
    element->view = view;
    NSMutableArray* children = [NSMutableArray arrayWithCapacity:node.children.size()];
    for (const AccessibleNode& child : node.children) {
        [children addObject:element_for(child, element, view, kept)];
    }
    [element->children release];
    element->children = [children retain];
    return element;
}

std::string focus_of(const AccessibleNode& node) {
    if (node.focused) {
        return node.key;
    }
    for (const AccessibleNode& child : node.children) {
        if (std::string found = focus_of(child); !found.empty()) {
            return found;
        }
    }
    return {};
}

} // namespace

void publish_accessibility_tree(const AccessibleNode& root) {
    if (root == shown || NSApp == nil) {
        return;
    }
    NSWindow* window = [NSApp mainWindow] != nil ? [NSApp mainWindow] : [NSApp keyWindow];
    NSView* view = [window contentView];
    if (view == nil) {
        return;
    }
    shown = root;
    std::map<std::string, MorvaneAccessibleElement*> kept;
    // The window is the frame: its children are the content view's.
    NSMutableArray* children = [NSMutableArray arrayWithCapacity:root.children.size()];
    for (const AccessibleNode& child : root.children) {
        [children addObject:element_for(child, view, view, kept)];
    }
    for (auto& [key, gone] : elements) {
        gone->parent = nil;
        [gone release];
    }
    elements = std::move(kept);
    [(id)view setAccessibilityChildren:children];
    NSAccessibilityPostNotification(view, NSAccessibilityLayoutChangedNotification);
    const std::string focus = focus_of(root);
    if (focus != focused_key) {
        focused_key = focus;
        if (const auto found = elements.find(focus); found != elements.end()) {
            NSAccessibilityPostNotification(found->second,
                                            NSAccessibilityFocusedUIElementChangedNotification);
        }
    }
}

void set_accessibility_press_handler(std::function<void(const std::string& key)> handler) {
    press_handler = std::move(handler);
}

void stop_accessibility() {
    press_handler = nullptr;
}

} // namespace morvane::platform
