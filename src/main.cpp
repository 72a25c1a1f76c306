#include "app/log.h"

int main() {
    morvane::log_line("=== Démarrage Morvane Launcher 1.5.0 ===");
    return 0;
}
