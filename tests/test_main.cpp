// The one main() of fx_tests: the engine's hooks as the programs install
// them, then every test.
#include <gtest/gtest.h>

#include "app/engine_hooks.h"

int main(int argc, char** argv) {
    installEngineHooks();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
