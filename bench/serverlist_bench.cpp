// The patient list benchmark through a Firebird server on loopback as a
// workstation reaches it: the same list reload against a raw select of the same
// statement and bindings, on the same generated database.
#define SIRMON_BENCH_SERVER
#include "patientlist_bench.cpp"
