#pragma once
// A test hook, for the tests of what a run killed at a given moment leaves:
// when the environment variable TESSELLOR_TEST_STOP_AT names a point, the run
// stops its own process (SIGSTOP) on reaching it, so that a test can look at
// the disk then and kill the run or let it go on. Read once; unset, it costs
// nothing. The points, in the order a run reaches them:
//   "locked"             the map's lock is taken, leftovers of killed runs removed
//   "tile"               the first tile is stored (under the temporary names)
//   "completed"          the store is complete, nothing is in place yet
//   "descriptor-removed" the earlier descriptor is gone
//   "store-placed"       the store folder is in place
//   "lists-placed"       the lists are in place
//   "placed"             the descriptor is in place; the earlier store not yet removed
void TestStopPoint(const char* point);
