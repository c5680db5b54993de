#pragma once

#include <concepts>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/foundation/async/race_state.h"

namespace vx {

// Races tasks of one type: the first to end wins, with its value or its exception (an exception
// from the first finisher is rethrown even if a later task would have succeeded). The others keep
// running; their values and exceptions are dropped. When several have already ended on entry,
// the earliest in the list wins. An empty list throws std::invalid_argument.
template <typename T>
QCoro::Task<T> firstOf(std::vector<QCoro::Task<T>> tasks) {
    if (tasks.empty()) {
        throw std::invalid_argument("firstOf needs at least one task");
    }
    auto race = std::make_shared<detail::RaceState<T>>();
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        detail::forwardOutcome(std::move(tasks[i]), detail::OfferOutcome<T>(race, i));
    }
    if (!race->settled()) {
        detail::RaceAwaiter settled(race);
        co_await settled;
    }
    co_return race->outcome().take();
}

template <typename T, typename... More>
    requires(std::same_as<More, QCoro::Task<T>> && ...)
QCoro::Task<T> firstOf(QCoro::Task<T> first, QCoro::Task<T> second, More... more) {
    std::vector<QCoro::Task<T>> tasks;
    tasks.reserve(2 + sizeof...(More));
    tasks.push_back(std::move(first));
    tasks.push_back(std::move(second));
    (tasks.push_back(std::move(more)), ...);
    co_return co_await firstOf(std::move(tasks));
}

}  // namespace vx
