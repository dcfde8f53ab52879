// loader: pictures loaded on one worker thread. A window waits for its
// picture (Load); a look-ahead (Preload) asks for the next one only when
// the thread is idle and never waits, and a Load of the same path, flags
// and box right after it takes the look-ahead's result without reading
// the file again. A window that must not wait asks with Request instead:
// a thread of its own reads the picture and the result comes back through
// the window's event loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "image/picture.h"
#include "image/source.h"
#include "library/eventloop.h"

namespace zorvex {

// Loads a picture on the calling thread: the reader chosen by the
// extension, the file deciphered with key when it carries a header. The
// result code (PIC_OK, or the code that ended it); report, when given,
// gets the warnings too.
int LoadPictureNow(const std::string& path, int width, int height, uint32_t flags,
                   std::string_view key, TPictureKeyring& keyring, TPicture& picture,
                   TPicReport* report = nullptr);

// What a request asks for: the box (0: the picture's own size), the
// LOAD_ flags and the key of an enciphered file.
struct TPictureOptions {
    int Width = 0;
    int Height = 0;
    uint32_t Flags = 0;
    std::string Key;
};

// What a request gives back: the picture (owning the bitmap) when Code is
// PIC_OK, else the error's code and its text.
struct TPictureResult {
    int Code = PIC_OK;
    TPicture Picture;
    TPicReport Report;
    std::string Error;  // empty when Code is PIC_OK
};

using TPictureRequestId = uint64_t;
using TPictureDone = std::function<void(TPictureResult& result)>;

class TPictureLoader {
  public:
    explicit TPictureLoader(TPictureKeyring& keyring = TPlainPicturesOnly::Instance());
    ~TPictureLoader();
    TPictureLoader(const TPictureLoader&) = delete;
    TPictureLoader& operator=(const TPictureLoader&) = delete;

    // Waits for the thread, then for the picture; picture owns the bitmap.
    int Load(const std::string& path, int width, int height, TPicture& picture, uint32_t flags,
             std::string_view key, TPicReport* report = nullptr);
    // Asks for a picture in the background when the thread is idle;
    // otherwise the request is dropped.
    void Preload(const std::string& path, int width, int height, uint32_t flags,
                 std::string_view key);
    // Returns at once; the picture is read on the request thread, and done
    // runs later on loop's thread (never on the request thread) with the
    // result. Requests are read in the order asked. Call from loop's thread.
    TPictureRequestId Request(const std::string& path, const TPictureOptions& options,
                              TEventLoop& loop, TPictureDone done);
    // From loop's thread: done of that request will not run, whether the
    // picture is still to be read, being read or already read. An unknown
    // or finished id is ignored.
    void Cancel(TPictureRequestId id);
    // Destroying the loader with requests open ends them without their done
    // (a read in hand is finished first); it may be destroyed from a done.
    // The loops must outlive the loader.
    // Requests whose done has neither run nor been cancelled.
    size_t OpenRequests();
    // How many pictures the threads have read from their files.
    uint64_t FilesRead() const { return Reads.load(); }

  private:
    // One request of Request, from asking until its done runs.
    struct TOpenRequest {
        std::string Path;
        TPictureOptions Options;
        TEventLoop* Loop = nullptr;
        TPictureDone Done;
        bool Read = false;  // the result is in, waiting for the loop
        TPictureResult Result;
    };
    // Receives the "read" messages on each loop's thread.
    class TDelivery final : public TMessageTarget {
      public:
        explicit TDelivery(TPictureLoader& owner) : Owner(owner) {}
        void OnMessage(const TMessage& msg) override;

      private:
        TPictureLoader& Owner;
    };
    void RunRequests();
    void Deliver(TPictureRequestId id);

    struct TRequest {
        std::string Path;
        int Width = 0, Height = 0;
        uint32_t Flags = 0;
        std::string Key;
        bool Waits = false;
        bool Stop = false;
    };

    void StartThread();
    void Run();

    TPictureKeyring& Keyring;
    std::counting_semaphore<1> Free{1};
    std::counting_semaphore<1> Asking{0};
    std::counting_semaphore<1> Done{0};
    TRequest Asked;
    // The last result: kept until a waiting caller takes its bitmap.
    TPicture Result;
    int ResultCode = PIC_OK;
    TPicReport ResultReport;
    std::thread Worker;
    std::atomic<uint64_t> Reads{0};

    // Request's side: guarded by RequestLock.
    std::mutex RequestLock;
    std::condition_variable RequestWake;
    std::map<TPictureRequestId, TOpenRequest> Open;
    std::deque<TPictureRequestId> ToRead;
    std::vector<TEventLoop*> Loops;  // every loop a message may be queued on
    TPictureRequestId LastId = 0;
    bool StopRequests = false;
    TDelivery Delivery{*this};
    std::thread RequestWorker;
};

}  // namespace zorvex
