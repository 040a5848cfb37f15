// Proves that the audio callback never allocates and never takes a lock: while a watched thread
// runs processBlock, every heap allocation and every mutex lock made on that thread is counted.
// The hooks are inert on every other thread and whenever no test watches.

#include "plugin/PluginProcessor.h"
#include "tests/core/AudioTestUtils.h"
#include "tests/core/JackServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <thread>

namespace
{
thread_local bool watching = false;
std::atomic<int> allocations{0};
std::atomic<int> locks{0};

inline void noteAllocation() noexcept
{
    if (watching)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

inline void noteLock() noexcept
{
    if (watching)
        locks.fetch_add (1, std::memory_order_relaxed);
}

// The real function behind one of the lock hooks, looked up once.
template <typename Function> Function nextSymbol (std::atomic<Function>& cache, const char* name)
{
    auto function = cache.load();

    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cache.store (function);
    }

    return function;
}

std::atomic<int (*) (pthread_mutex_t*)> realMutexLock{nullptr}, realMutexTryLock{nullptr};
std::atomic<int (*) (pthread_rwlock_t*)> realReadLock{nullptr}, realWriteLock{nullptr};
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer owns malloc; it reports every allocation to this hook instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, size_t) { noteAllocation(); }
void freeHook (const volatile void*) {}
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
} // namespace
#else
// glibc lets a program replace malloc; these count and hand over to glibc's own allocator.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    void free (void* pointer) { __libc_free (pointer); }
}
#endif

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock();
        const auto next = nextSymbol (realMutexLock, "pthread_mutex_lock");
        return next (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        noteLock();
        const auto next = nextSymbol (realMutexTryLock, "pthread_mutex_trylock");
        return next (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        noteLock();
        const auto next = nextSymbol (realReadLock, "pthread_rwlock_rdlock");
        return next (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        noteLock();
        const auto next = nextSymbol (realWriteLock, "pthread_rwlock_wrlock");
        return next (lock);
    }
}

namespace
{
/** Runs body on a fresh thread whose allocations and locks are counted. */
void runWatched (const std::function<void()>& body)
{
    allocations = 0;
    locks = 0;

    std::thread audio (
        [&body]
        {
            watching = true;
            body();
            watching = false;
        });

    audio.join();
}

/** A dense full-band score: program changes on every channel and chords throughout, 10 s long. */
juce::File writeDenseScore (const qvtest::TempHome& home)
{
    std::vector<qvtest::MidiItem> items;

    for (int channel = 0; channel < 16; ++channel)
        if (channel != 9)
            items.push_back ({channel % 4, channel, (channel * 8) % 128, 0.0, -1.0, 0, true});

    for (int i = 0; i < 400; ++i)
    {
        const auto t = i * 0.025;
        items.push_back ({i % 4, i % 16, 36 + (i * 7) % 48, t, t + 0.3, 40 + i % 80});
    }

    return qvtest::writeMidiFile (home.tempDir().getChildFile ("band.mid"), items);
}

/** An engine whose private output device's callback is watched like the host's block callback. */
class WatchedEngine : public qv::PlaybackEngine
{
public:
    std::atomic<int> callbacks{0};

protected:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        watching = true;
        qv::PlaybackEngine::audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples,
                                                              context);
        watching = false;
        ++callbacks;
    }
};
} // namespace

TEST (RealtimeSafety, TheCountersSeeAllocationsAndLocksOnTheWatchedThread)
{
    std::mutex mutex;
    runWatched (
        [&mutex]
        {
            auto* p = new std::vector<float> (100);
            delete p;
            const std::lock_guard<std::mutex> lock (mutex);
        });

    EXPECT_GE (allocations.load(), 1);
    EXPECT_GE (locks.load(), 1);
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocksWhileCapturingAndPlaying)
{
    qvtest::TempHome home;
    const auto score = writeDenseScore (home);

    for (const auto wrapper : {juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3})
    {
        auto processor = qvtest::makeProcessor (wrapper);
        qvtest::TestPlayHead playHead;
        playHead.playing = true;
        processor->setPlayHead (&playHead);

        processor->playback.startLoader (qvtest::smallSoundFont());
        processor->prepareToPlay (44100.0, 256);
        processor->prepareToPlay (48000.0, 512); // a rate change before the first block
        ASSERT_TRUE (qvtest::spinUntil ([&] { return processor->playback.isReady(); }, 60000));

        processor->playback.setMidiFile (score, qv::PlaybackEngine::gmProgramFor ("bandzeph"), false);
        processor->playback.play(); // hosted: on a private device if there is one, watched below
        processor->capture.arm();
        ASSERT_EQ (processor->capture.getState(), qv::CaptureState::armed);

        juce::AudioBuffer<float> buffer (2, 2048); // larger than the prepared block: rendered in chunks
        juce::MidiBuffer midi;
        int blocks = 0;

        runWatched (
            [&]
            {
                for (juce::int64 done = 0; done < (juce::int64) (13.0 * 48000.0);
                     done += buffer.getNumSamples(), ++blocks)
                {
                    qvtest::fillSine (buffer, 0.3f, 48000.0, done);

                    if (blocks == 200)
                        buffer.clear(); // a block the framework knows is silent

                    processor->processBlock (buffer, midi);
                }
            });

        EXPECT_EQ (allocations.load(), 0) << wrapper;
        EXPECT_EQ (locks.load(), 0) << wrapper;
        EXPECT_EQ (processor->capture.getState(), qv::CaptureState::capturing);

        if (wrapper == juce::AudioProcessor::wrapperType_Standalone)
            EXPECT_FALSE (processor->playback.isPlaying()); // played to its end within the run

        // The requests of the transport reach the audio thread as flags too.
        processor->playback.play();
        processor->playback.seek (3.0);
        processor->playback.pause();
        processor->playback.play();
        processor->playback.stop();

        runWatched (
            [&]
            {
                for (int i = 0; i < 20; ++i)
                    processor->processBlock (buffer, midi);
            });

        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (locks.load(), 0);

        processor->capture.cancel();
        processor->setPlayHead (nullptr);
    }
}

TEST (RealtimeSafety, TheHostedPreviewNeitherAllocatesNorLocksOnItsOwnDevice)
{
    ASSERT_TRUE (qvtest::JackServer::jackd().existsAsFile()) << "needs the jackd2 package";
    qvtest::TempHome home;
    qvtest::JackServer jack (home);
    ASSERT_TRUE (jack.waitUntilRunning());

    // What a hosted plug-in's processor does with its engine.
    WatchedEngine engine;
    engine.setOwnOutput (true);
    engine.startLoader (qvtest::smallSoundFont());
    ASSERT_TRUE (qvtest::spinUntil ([&] { return engine.isReady(); }, 60000));
    engine.setMidiFile (writeDenseScore (home), qv::PlaybackEngine::gmProgramFor ("bandzeph"), false);

    allocations = 0;
    locks = 0;
    ASSERT_TRUE (qvtest::playOnOwnOutput (engine));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine.positionSeconds() > 1.5; }));

    // The transport's requests reach the device's thread as flags too.
    engine.seek (8.0);
    qvtest::pumpFor (200);
    engine.pause();
    qvtest::pumpFor (200);
    engine.play();
    qvtest::pumpFor (200);
    engine.stop();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return !engine.isOwnOutputOpen(); }, 5000));

    EXPECT_GT (engine.callbacks.load(), 50);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
}
