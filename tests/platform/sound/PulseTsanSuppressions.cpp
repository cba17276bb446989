// Linked into the programs that talk to PulseAudio. libpulse hands sound between its own threads
// through memory that it recycles with lock-free lists of its own; ThreadSanitizer cannot see
// that synchronisation in an uninstrumented library and reports it as races inside libpulse.
// Races with a frame in our code are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulsecommon\n"
         "race:libpulse.so\n";
}
