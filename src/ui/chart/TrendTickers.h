#pragma once

#include <qcustomplot.h>

namespace zel {

// The chart's tickers give fixed, locale-free label texts: the operators read
// the same "1,000" and "1E-3" on every machine, whatever its locale.

// Time-of-day labels on an axis in days, one tick every `stepSeconds`.
class TimeOfDayTicker : public QCPAxisTicker
{
public:
    TimeOfDayTicker(int stepSeconds, bool withSeconds);

    int stepSeconds() const { return m_stepSeconds; }
    static QString label(double days, bool withSeconds);

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

private:
    int m_stepSeconds;
    bool m_withSeconds;
};

// Evenly spaced numbers written as "#,##0.###".
class GroupedNumberTicker : public QCPAxisTicker
{
public:
    explicit GroupedNumberTicker(double step);

    static QString label(double value);

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

private:
    double m_step;
};

// One tick per power of ten, written as "#E-": "1E-6", "1E0", "1E3".
class DecadeTicker : public QCPAxisTicker
{
public:
    DecadeTicker() = default;

    static QString label(double value);

protected:
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
};

} // namespace zel
