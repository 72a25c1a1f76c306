#include "platform/platform.h"

#import <AppKit/AppKit.h>

namespace morvane::platform {

bool set_folder_icon(const std::filesystem::path& folder, std::string_view png) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    NSData* data = [NSData dataWithBytes:png.data() length:png.size()];
    NSImage* image = [[[NSImage alloc] initWithData:data] autorelease];
    bool accepted = false;
    if (image != nil) {
        NSString* path = [NSString stringWithUTF8String:folder.c_str()];
        accepted = path != nil && [[NSWorkspace sharedWorkspace] setIcon:image
                                                                 forFile:path
                                                                 options:0];
    }
    [pool release];
    return accepted;
}

SystemTheme system_theme() {
    if (NSApp == nil) {
        return SystemTheme::Unknown;
    }
    NSArray* names = [NSArray arrayWithObjects:NSAppearanceNameAqua, NSAppearanceNameDarkAqua, nil];
    NSAppearanceName best = [[NSApp effectiveAppearance] bestMatchFromAppearancesWithNames:names];
    if (best == nil) {
        return SystemTheme::Unknown;
    }
    return [best isEqualToString:NSAppearanceNameDarkAqua] ? SystemTheme::Dark : SystemTheme::Light;
}

void set_dock_icon(std::string_view png) {
    if (NSApp == nil) {
        return;
    }
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    NSData* data = [NSData dataWithBytes:png.data() length:png.size()];
    NSImage* image = [[[NSImage alloc] initWithData:data] autorelease];
    [NSApp setApplicationIconImage:image];
    [pool release];
}

void set_dock_icon_handler(std::function<void(std::string_view)>) {}

void set_update_badge(std::size_t updates) {
    if (NSApp == nil) {
        return;
    }
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    NSString* label = updates == 0
                          ? nil
                          : [NSString stringWithFormat:@"%lu", static_cast<unsigned long>(updates)];
    [[NSApp dockTile] setBadgeLabel:label];
    [pool release];
}

void set_update_badge_handler(std::function<void(std::size_t)>) {}

} // namespace morvane::platform
