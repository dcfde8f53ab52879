/*
 * Loads pictures in three ways. LoadPictureNow reads one on the calling thread. Load and Preload
 * pass one request at a time to the Worker thread through three semaphores: Free is held while a
 * request is in hand, Asking wakes Run, and Done wakes a waiting Load, while a look-ahead has Run
 * release Free itself. Request queues reads for a second thread, RunRequests, which posts each
 * result back to the asking loop. On that side, Open and ToRead change only under RequestLock, and
 * an entry leaves Open when Cancel erases it or when Deliver hands it to its done.
 */
#include "image/loader.h"

#include <algorithm>

#include "image/jpegload.h"
#include "image/output.h"
#include "image/rowreader.h"
#include "library/fileio.h"

namespace zorvex {

namespace {

// The block size given to the file source: JPEG files are read in larger blocks than the other
// kinds.
constexpr size_t JPEG_BLOCK = 16384;
constexpr size_t OTHER_BLOCK = 4096;
// The loader's own message: a request's picture is read (WParam: its id).
constexpr uint32_t MSG_PICTURE_READ = 1;

}  // namespace

int LoadPictureNow(const std::string& path, int width, int height, uint32_t flags,
                   std::string_view key, TPictureKeyring& keyring, TPicture& picture,
                   TPicReport* report) {
    // own takes the messages when the caller passes no report. Every field of picture is reset, so
    // a failed load keeps no bitmap or size from an earlier one.
    TPicReport own;
    TPicReport& r = report ? *report : own;
    r = TPicReport{};
    picture.Bitmap.reset();
    picture.Path = path;
    picture.RequestedWidth = width;
    picture.RequestedHeight = height;
    picture.Flags = flags;
    picture.Width = picture.Height = 0;
    picture.ScaleNum = picture.ScaleDenom = 1;
    picture.HasTransparent = false;
    picture.Encrypted = false;
    // A reserved device name fails as PIC_CANNOT_OPEN before any open is tried.
    if (IsReservedDeviceName(path)) {
        r.Fail(PIC_CANNOT_OPEN);
        return r.Error.Code;
    }
    const TPictureKind kind = PictureKindOf(path);
    // The keyring's cipher for key goes to the source. Whether the file really was enciphered is
    // read back from the source after Open.
    std::unique_ptr<TPictureCipher> cipher = keyring.CipherFor(key);
    TFilePictureSource source(kind == TPictureKind::JPEG ? JPEG_BLOCK : OTHER_BLOCK, cipher.get());
    if (!source.Open(path, r)) return r.Error.Code;
    picture.Encrypted = source.Encrypted();
    bool ok;
    if (kind == TPictureKind::JPEG) {
        ok = LoadJpegPicture(source, picture, r);
    } else {
        std::unique_ptr<TRowReader> reader = MakeRowReader(kind);
        ok = LoadRowPicture(*reader, source, picture, r);
    }
    // A reader that returned false without setting a code is reported as a premature end of input,
    // so a failed load never returns PIC_OK.
    if (!ok) {
        picture.Bitmap.reset();
        if (r.Error.Code == PIC_OK) r.Fail(PIC_INPUT_EOF);
    }
    return r.Error.Code;
}

TPictureLoader::TPictureLoader(TPictureKeyring& keyring) : Keyring(keyring) {}

TPictureLoader::~TPictureLoader() {
    // The request thread is stopped first and finishes any read in hand. Only then is Delivery
    // detached from the loops, so no message posted by that read is left to arrive.
    if (RequestWorker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(RequestLock);
            StopRequests = true;
        }
        RequestWake.notify_all();
        RequestWorker.join();  // after the read in hand, if any
    }
    // Messages of finished reads still queued must not reach a loader that
    // is gone.
    for (TEventLoop* loop : Loops) loop->Detach(&Delivery);
    if (!Worker.joinable()) return;
    Free.acquire();  // a look-ahead in flight ends first
    // Run reads Asked only after Asking is released, so with Free held Asked can be replaced by
    // the Stop request.
    Asked = TRequest{};
    Asked.Stop = true;
    Asking.release();
    Worker.join();
}

void TPictureLoader::StartThread() {
    if (!Worker.joinable()) Worker = std::thread([this] { Run(); });
}

int TPictureLoader::Load(const std::string& path, int width, int height, TPicture& picture,
                         uint32_t flags, std::string_view key, TPicReport* report) {
    StartThread();
    // This waits while a Preload is in hand. Waits=true makes Run release Done, not Free. Free is
    // released only after Result has been moved out, so no other request can overwrite Result
    // first.
    Free.acquire();
    Asked = TRequest{path, width, height, flags, std::string(key), true, false};
    Asking.release();
    Done.acquire();
    // The caller takes the record with its bitmap; the slot forgets it.
    const bool modified = picture.Modified;
    // The caller's Modified survives the move, and Evicted is cleared, because the record comes
    // fresh from the loader.
    picture = std::move(Result);
    picture.Modified = modified;
    picture.Evicted = false;
    int code = ResultCode;
    if (report) *report = ResultReport;
    Free.release();
    return code;
}

void TPictureLoader::Preload(const std::string& path, int width, int height, uint32_t flags,
                             std::string_view key) {
    StartThread();
    // try_acquire fails while a Load or Preload is in hand, and then the look-ahead is dropped.
    // Otherwise Run releases Free when done and leaves Result for a later Load.
    if (!Free.try_acquire()) return;
    Asked = TRequest{path, width, height, flags, std::string(key), false, false};
    Asking.release();
}

TPictureRequestId TPictureLoader::Request(const std::string& path, const TPictureOptions& options,
                                          TEventLoop& loop, TPictureDone done) {
    TPictureRequestId id;
    {
        std::lock_guard<std::mutex> lock(RequestLock);
        // Ids start at 1 and only grow, so a finished id is never reused. Each loop is recorded
        // once so that the destructor can detach Delivery from it.
        id = ++LastId;
        TOpenRequest& r = Open[id];
        r.Path = path;
        r.Options = options;
        r.Loop = &loop;
        r.Done = std::move(done);
        ToRead.push_back(id);
        if (std::find(Loops.begin(), Loops.end(), &loop) == Loops.end()) Loops.push_back(&loop);
        if (!RequestWorker.joinable()) RequestWorker = std::thread([this] { RunRequests(); });
    }
    RequestWake.notify_one();
    return id;
}

void TPictureLoader::Cancel(TPictureRequestId id) {
    TPictureDone gone;  // destroyed outside the lock: it may own anything
    {
        std::lock_guard<std::mutex> lock(RequestLock);
        auto it = Open.find(id);
        // An unknown id, or one already delivered, has no entry and is ignored.
        if (it == Open.end()) return;
        gone = std::move(it->second.Done);
        Open.erase(it);
        // A read in hand finds its entry gone and drops the result; one
        // still waiting is taken out here.
        ToRead.erase(std::remove(ToRead.begin(), ToRead.end(), id), ToRead.end());
    }
}

size_t TPictureLoader::OpenRequests() {
    std::lock_guard<std::mutex> lock(RequestLock);
    return Open.size();
}

void TPictureLoader::RunRequests() {
    std::unique_lock<std::mutex> lock(RequestLock);
    for (;;) {
        RequestWake.wait(lock, [this] { return StopRequests || !ToRead.empty(); });
        if (StopRequests) return;
        // An id in ToRead always has an entry in Open, because Cancel removes both under the same
        // lock. Path and options are copied before unlocking, because Cancel may erase the entry
        // during the read.
        const TPictureRequestId id = ToRead.front();
        ToRead.pop_front();
        const TOpenRequest& asked = Open.at(id);
        const std::string path = asked.Path;
        const TPictureOptions options = asked.Options;
        lock.unlock();
        TPictureResult result;
        result.Code = LoadPictureNow(path, options.Width, options.Height, options.Flags,
                                     options.Key, Keyring, result.Picture, &result.Report);
        ++Reads;
        // A failed read keeps no bitmap and gets its user text here, on the request thread.
        if (result.Code != PIC_OK) {
            result.Picture.Bitmap.reset();
            result.Error = PictureMessageText(path, result.Report.Error);
        }
        lock.lock();
        auto it = Open.find(id);
        if (it == Open.end()) continue;  // cancelled while it was read
        it->second.Result = std::move(result);
        it->second.Read = true;
        // The id travels in WParam, and Deliver then runs on the loop's thread.
        it->second.Loop->Post(&Delivery, MSG_PICTURE_READ, static_cast<uintptr_t>(id), 0);
    }
}

void TPictureLoader::TDelivery::OnMessage(const TMessage& msg) {
    if (msg.Msg == MSG_PICTURE_READ) Owner.Deliver(static_cast<TPictureRequestId>(msg.WParam));
}

void TPictureLoader::Deliver(TPictureRequestId id) {
    TOpenRequest done;
    {
        std::lock_guard<std::mutex> lock(RequestLock);
        auto it = Open.find(id);
        if (it == Open.end() || !it->second.Read) return;  // cancelled after the read
        // The entry is moved out under the lock and done is called after unlocking, so done can
        // call Request or Cancel without waiting on RequestLock.
        done = std::move(it->second);
        Open.erase(it);
    }
    // The loader is not touched after this: done may destroy it.
    done.Done(done.Result);
}

void TPictureLoader::Run() {
    for (;;) {
        Asking.acquire();
        if (Asked.Stop) return;
        // same holds only while the last result still owns its bitmap. That means a successful
        // Preload whose result no Load has taken yet, since Load moves the bitmap out and a failed
        // read drops it. Its ResultCode and ResultReport are then reused too.
        const bool same = Result.Bitmap && Result.Path == Asked.Path &&
                          Result.Flags == Asked.Flags && Result.RequestedWidth == Asked.Width &&
                          Result.RequestedHeight == Asked.Height;
        if (!same) {
            ResultCode = LoadPictureNow(Asked.Path, Asked.Width, Asked.Height, Asked.Flags,
                                        Asked.Key, Keyring, Result, &ResultReport);
            ++Reads;
        }
        // A waiting Load takes the result and releases Free itself. A look-ahead frees the slot
        // here.
        if (Asked.Waits)
            Done.release();
        else
            Free.release();
    }
}

}  // namespace zorvex
