/*
 * Gives the single process-wide name-space lock, created on first use.
 */
#include "platform/classes/NameSpace.h"

TNameSpaceLock& GlobalNameSpace() {
  static TNameSpaceLock lock;
  return lock;
}
