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

} // namespace morvane::platform
