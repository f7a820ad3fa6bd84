// The discovery tests end without the C runtime's exit-time destructors. Under load,
// winpthreads' key deletion at exit (the exception-globals key of the C++ runtime) has
// waited forever on its key lock once threads that threw and caught C++ exceptions had come
// and gone: the main thread stood in exit -> pthread_key_delete -> pthread_rwlock_wrlock
// with no thread of the process holding the lock (about 1 run in 60 at full load). Every
// test has reported by then; what the library does at process exit is not tested here.
#include <gtest/gtest.h>

#include <cstdio>
#include <windows.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    ::ExitProcess(static_cast<UINT>(result));
}
