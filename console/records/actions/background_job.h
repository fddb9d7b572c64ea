// One piece of blocking work (a fetch, a report) on a thread of its own, its
// result handed back on the thread of an owning QObject.
//
// How: QThread::create runs `work`; its result is posted to `owner` with a
// queued call, which joins and deletes the thread, clears `thread` and then
// calls `deliver` there. While `thread` is set the job is running and a
// second one is refused. An owner destroyed first waits for the thread in
// its destructor (FinishBackgroundJob); the posted call then never runs.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>
#include <utility>

namespace qvconsole {

template <class Result>
bool StartBackgroundJob(QObject* owner, QThread*& thread, std::function<Result()> work,
                        std::function<void(Result&&)> deliver) {
    if (thread) return false;
    thread = QThread::create([owner, &thread, work = std::move(work), deliver = std::move(deliver)] {
        Result result = work();
        QMetaObject::invokeMethod(
            owner,
            [&thread, deliver, result = std::move(result)]() mutable {
                if (thread) {
                    thread->wait();
                    delete thread;
                    thread = nullptr;
                }
                deliver(std::move(result));
            },
            Qt::QueuedConnection);
    });
    thread->start();
    return true;
}

// For the owner's destructor: waits for a running job.
inline void FinishBackgroundJob(QThread*& thread) {
    if (!thread) return;
    thread->wait();
    delete thread;
    thread = nullptr;
}

}  // namespace qvconsole
