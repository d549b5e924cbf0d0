/*
 * Each history change takes one path: the current list is copied, the edit runs on the copy, and
 * setValue publishes it, so state() holds the previous list until the edit is done.
 */
#include "state/histories.h"

namespace vesk {

namespace {
template <class T, class Add> FixedList<T> extended(const FixedList<T> &current, Add &&add)
{
    FixedList<T> next = current.copyWith();
    add(next);
    return next;
}
} // namespace

void Logs::addLog(const models::Log &log)
{
    setValue(extended(state(), [&](auto &next) { next.add(log); }));
}

void Requests::addRequest(const models::Connection &request)
{
    setValue(extended(state(), [&](auto &next) { next.add(request); }));
}

void Requests::addRequests(const QList<models::Connection> &requests)
{
    // Without this return an empty batch would still publish a new list object, which watchers
    // comparing by identity would take for a change.
    if (requests.isEmpty())
        return;
    // Three requests go into one copy and cause one setValue call, not three.
    setValue(extended(state(), [&](auto &next) {
        for (const auto &request : requests)
            next.add(request);
    }));
}

void Traffics::addTraffic(const models::Traffic &traffic)
{
    setValue(extended(state(), [&](auto &next) { next.add(traffic); }));
}

void Traffics::clear()
{
    setValue(extended(state(), [](auto &next) { next.clear(); }));
}

const NotifierProvider<Logs> logsProvider{Lifetime::AutoDispose};

const NotifierProvider<Requests> requestsProvider{Lifetime::AutoDispose};

const NotifierProvider<Traffics> trafficsProvider{Lifetime::AutoDispose};

const NotifierProvider<TotalTraffic> totalTrafficProvider{Lifetime::AutoDispose};

} // namespace vesk
