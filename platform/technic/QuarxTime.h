// A span of time and the sleep of the calling thread. Waits are scaled by the simulation's
// sleep scale (platform_sim::setSleepScale), 1 by default; a wait never blocks less than a
// tenth of a millisecond, also when scaled to 0.
#pragma once

class QuarxTime {
  public:
    QuarxTime(long seconds, long microseconds) : m_sec(seconds), m_usec(microseconds) {}
    long seconds() const { return m_sec; }
    long microseconds() const { return m_usec; }

    static void wait(const QuarxTime& span);

  private:
    long m_sec;
    long m_usec;
};
