// Stand-in for macOS xattr, as the launcher uses it:
//   xattr -dr NAME PATH    remove the extended attribute NAME from PATH and everything below it
// Linux keeps such attributes in the "user." namespace. Attributes that are absent, or file
// systems that keep none, are not errors.
#include <cstdio>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/xattr.h>

namespace {

std::string attribute;

int remove_attribute(const char* path, const struct stat*, int, struct FTW*) {
    lremovexattr(path, attribute.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "-dr") != 0) {
        std::fprintf(stderr, "usage: xattr -dr NAME PATH\n");
        return 64;
    }
    attribute = std::string("user.") + argv[2];
    nftw(argv[3], remove_attribute, 64, FTW_PHYS);
    return 0;
}
