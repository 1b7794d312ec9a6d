#include <iostream>

int main() {
    std::cerr << "patchbayctl: no command\n";
    return 2;
}
