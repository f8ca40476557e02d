// The tests' own main, as gtest's, except that a run in which a test skipped
// and none failed exits with 77, which CTest reports as skipped
// (SKIP_RETURN_CODE) instead of as passed.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.skipped_test_count() > 0) {
        std::printf("%d of %d tests skipped, nothing failed: exit code 77 (skipped)\n", run.skipped_test_count(),
                    run.test_to_run_count());
        return 77;
    }
    return result;
}
