#pragma once

// Clang's thread-safety annotations: which mutex guards a field, which a
// function needs held, takes or gives back. clang checks them with
// -Wthread-safety (make thread-safety); other compilers see nothing.
//
//   Mutex m_mutex;
//   int m_count GUARDED_BY(m_mutex) = 0;  // read or written only under m_mutex
//   void add() REQUIRES(m_mutex);         // the caller holds m_mutex
//   void flush() EXCLUDES(m_mutex);       // the caller must not hold it (it takes it)
//
// A lambda that reads guarded fields while its caller holds the lock (a
// condition variable's predicate) says so: [&]() REQUIRES(m_mutex) { ... }.

#if defined(__clang__)
#define MOOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MOOR_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks (Mutex).
#ifndef CAPABILITY
#define CAPABILITY(name) MOOR_THREAD_ANNOTATION(capability(name))
#endif
// A class that holds a lock for its lifetime (MutexLock).
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY MOOR_THREAD_ANNOTATION(scoped_lockable)
#endif

// The field is read and written only with the mutex held.
#ifndef GUARDED_BY
#define GUARDED_BY(x) MOOR_THREAD_ANNOTATION(guarded_by(x))
#endif
// What the pointer field points to is read and written only with the mutex held.
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) MOOR_THREAD_ANNOTATION(pt_guarded_by(x))
#endif

// The caller must hold the mutexes.
#ifndef REQUIRES
#define REQUIRES(...) MOOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#endif
// The function takes the mutexes and returns with them held.
#ifndef ACQUIRE
#define ACQUIRE(...) MOOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#endif
// The function gives back mutexes the caller held.
#ifndef RELEASE
#define RELEASE(...) MOOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#endif
// The caller must not hold the mutexes (the function takes them itself).
#ifndef EXCLUDES
#define EXCLUDES(...) MOOR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#endif

// Turns the analysis off for one function. Only where it cannot follow the
// locking (a lock handed over between objects); say why beside it.
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS MOOR_THREAD_ANNOTATION(no_thread_safety_analysis)
#endif
