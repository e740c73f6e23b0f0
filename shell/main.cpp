#include <cstdio>

int main() {
    std::puts("FernCrest: the library core is built; the application window does not exist yet.");
    return 0;
}
