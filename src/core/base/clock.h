#pragma once

// The clock behind dates, times of day and the seconds timer, so that tests can freeze it
// and runs that cross midnight can be played through.

#include <QDate>
#include <QTime>

namespace votarel {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDate today() const = 0;
    virtual QTime timeOfDay() const = 0;
    // Seconds since midnight, in single precision like the timer the run log reads.
    virtual float secondsSinceMidnight() const = 0;
};

class SystemClock final : public Clock {
public:
    QDate today() const override { return QDate::currentDate(); }
    QTime timeOfDay() const override { return QTime::currentTime(); }
    float secondsSinceMidnight() const override {
        return static_cast<float>(QTime::currentTime().msecsSinceStartOfDay()) / 1000.0f;
    }
};

}  // namespace votarel
