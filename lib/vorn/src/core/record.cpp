/*
 * Keeps a global table of named pointers that one thread publishes and others open, waiting if
 * needed. Create and open both find or add the entry under one mutex, so either may come first;
 * create then stores the pointer and sets the entry's ready flag. Open waits on that flag without
 * the mutex, then takes it again to read the pointer and count itself as a holder, and close
 * undoes that count. Init must run before the rest.
 */
#include <vorn/core/record.h>

#include <stdlib.h>
#include <string.h>

#include <vorn/core/check.h>
#include <vorn/core/event_flag.h>
#include <vorn/core/kernel.h>
#include <vorn/core/mutex.h>
#include <vorn/core/thread.h>

typedef enum {
    VornRecordFlagReady = 1,    /* published; never cleared */
    VornRecordFlagReleased = 2, /* the last pending holder has closed */
} VornRecordFlag;

typedef struct {
    VornThreadId owner; /* NULL while only awaited */
    VornEventFlag* flags;
    void* data;             /* NULL until created */
    uint16_t holders_count; /* opens not closed yet */
    uint16_t pending_count; /* closes expected during a teardown; nothing tears down here */
    uint16_t waiting_count; /* threads inside an open */
} VornRecordData;

/* Chained hash map. Each entry is one allocation holding its data and a copy
 * of its name, so an entry never moves and may be used without the lock by a
 * thread that waits on it. */
typedef struct VornRecordEntry {
    struct VornRecordEntry* next;
    uint32_t hash;
    VornRecordData data;
    char* name; /* stored right after the entry */
} VornRecordEntry;

typedef struct {
    VornRecordEntry** buckets;
    size_t bucket_count; /* a power of two */
    size_t entry_count;
} VornRecordMap;

typedef struct {
    VornMutex* mutex;
    VornRecordMap records;
} VornRecord;

#define VORN_RECORD_INITIAL_BUCKETS 16u

static VornRecord* vorn_record;

static uint32_t vorn_record_hash(const char* name) {
    uint32_t hash = 2166136261u; /* FNV-1a */
    for(const char* c = name; *c; c++) {
        hash ^= static_cast<uint8_t>(*c);
        hash *= 16777619u;
    }
    return hash;
}

static VornRecordEntry* vorn_record_map_find(const VornRecordMap* map, const char* name) {
    uint32_t hash = vorn_record_hash(name);
    // The mask stands in for a modulo because the bucket count is a power of two: with 16 buckets,
    // hash 59 lands in 59 & 15 = 11.
    for(VornRecordEntry* entry = map->buckets[hash & (map->bucket_count - 1u)]; entry; entry = entry->next) {
        if(entry->hash == hash && strcmp(entry->name, name) == 0) {
            return entry;
        }
    }
    return NULL;
}

/* Doubles the bucket array; entries stay where they are. */
static void vorn_record_map_grow(VornRecordMap* map) {
    size_t bucket_count = map->bucket_count * 2u;
    VornRecordEntry** buckets = static_cast<VornRecordEntry**>(calloc(bucket_count, sizeof(VornRecordEntry*)));
    vorn_check(buckets);
    for(size_t i = 0; i < map->bucket_count; i++) {
        while(map->buckets[i]) {
            VornRecordEntry* entry = map->buckets[i];
            map->buckets[i] = entry->next;
            // The stored hash gives the new bucket without rehashing the name. Going from 16 to 32
            // buckets, hash 59 moves from 11 to 27 while hash 43 stays in 11.
            VornRecordEntry** bucket = &buckets[entry->hash & (bucket_count - 1u)];
            entry->next = *bucket;
            *bucket = entry;
        }
    }
    free(map->buckets);
    map->buckets = buckets;
    map->bucket_count = bucket_count;
}

static VornRecordEntry* vorn_record_map_insert(VornRecordMap* map, const char* name) {
    // Growth comes before the bucket is chosen, since it replaces the array. The 17th insert finds
    // 16 entries in 16 buckets and doubles first.
    if(map->entry_count >= map->bucket_count) {
        vorn_record_map_grow(map);
    }
    size_t length = strlen(name);
    VornRecordEntry* entry = static_cast<VornRecordEntry*>(calloc(1, sizeof(VornRecordEntry) + length + 1u));
    vorn_check(entry);
    entry->name = reinterpret_cast<char*>(entry + 1);
    memcpy(entry->name, name, length + 1u);
    entry->hash = vorn_record_hash(name);
    VornRecordEntry** bucket = &map->buckets[entry->hash & (map->bucket_count - 1u)];
    entry->next = *bucket;
    *bucket = entry;
    map->entry_count++;
    return entry;
}

static void vorn_record_free(VornRecord* record) {
    for(size_t i = 0; i < record->records.bucket_count; i++) {
        while(record->records.buckets[i]) {
            VornRecordEntry* entry = record->records.buckets[i];
            record->records.buckets[i] = entry->next;
            vorn_event_flag_free(entry->data.flags);
            free(entry);
        }
    }
    free(record->records.buckets);
    vorn_mutex_free(record->mutex);
    free(record);
}

static void vorn_record_lock(void) {
    vorn_check(vorn_mutex_acquire(vorn_record->mutex, VornWaitForever) == VornStatusOk);
}

static void vorn_record_unlock(void) {
    vorn_check(vorn_mutex_release(vorn_record->mutex) == VornStatusOk);
}

/* With the lock held. */
static VornRecordData* vorn_record_data_get_or_create(const char* name) {
    vorn_check(vorn_record);
    VornRecordEntry* entry = vorn_record_map_find(&vorn_record->records, name);
    if(!entry) {
        entry = vorn_record_map_insert(&vorn_record->records, name);
        // Runs only for a new entry; calloc left owner and data null, which is how a merely
        // awaited entry looks until create fills it.
        entry->data.flags = vorn_event_flag_alloc();
    }
    return &entry->data;
}

void vorn_record_init(void) {
    /* A new run of the simulated device starts from nothing. */
    if(vorn_record) {
        // Frees the old entries and their event flags, so no pointer to entry data from before
        // this call may be used afterwards.
        vorn_record_free(vorn_record);
    }
    VornRecord* record = static_cast<VornRecord*>(calloc(1, sizeof(VornRecord)));
    vorn_check(record);
    record->mutex = vorn_mutex_alloc(VornMutexTypeNormal);
    record->records.bucket_count = VORN_RECORD_INITIAL_BUCKETS;
    record->records.buckets =
        static_cast<VornRecordEntry**>(calloc(VORN_RECORD_INITIAL_BUCKETS, sizeof(VornRecordEntry*)));
    vorn_check(record->records.buckets);
    vorn_record = record;
}

void vorn_record_create(const char* name, void* data) {
    vorn_check(vorn_record);
    vorn_check(name);
    vorn_check(data);

    vorn_record_lock();
    VornRecordData* record_data = vorn_record_data_get_or_create(name);
    // A name can be published once: a second create finds data already set and trips these checks,
    // but an entry made by an earlier open passes.
    vorn_check(record_data->owner == NULL);
    vorn_check(record_data->data == NULL);
    vorn_check(record_data->pending_count == 0);
    record_data->owner = vorn_thread_get_current_id();
    record_data->data = data;
    // Raised after the pointer is stored, so a woken thread finds data once it gets the lock.
    vorn_event_flag_set(record_data->flags, VornRecordFlagReady);
    vorn_record_unlock();
}

void* vorn_record_open(const char* name) {
    return vorn_record_open_ex(name, VornWaitForever);
}

/* Whether the entry is published; waits up to `timeout` ticks. */
static bool vorn_record_wait_ready(VornRecordData* record_data, uint32_t timeout) {
    // The flag is left set, because clearing it would let one waiter consume it and leave later
    // opens blocked on a published record.
    uint32_t flags =
        vorn_event_flag_wait(record_data->flags, VornRecordFlagReady, VornFlagWaitAny | VornFlagNoClear, timeout);
    if(!(flags & VornFlagError)) {
        return flags & VornRecordFlagReady;
    }
    if(timeout == VornWaitForever) {
        vorn_crash();
    }
    // A failed poll reports a resource error and a failed timed wait a timeout; other errors trip
    // the check.
    vorn_check(flags == (timeout == 0 ? VornFlagErrorResource : VornFlagErrorTimeout));
    return false;
}

void* vorn_record_open_ex(const char* name, uint32_t timeout) {
    vorn_check(vorn_record);
    vorn_check(name);

    uint32_t start = vorn_get_tick();
    vorn_record_lock();
    VornRecordData* record_data = vorn_record_data_get_or_create(name);
    vorn_check(record_data->waiting_count < UINT16_MAX);
    // Raised before the lock is dropped and lowered on both the success and timeout paths, so the
    // count covers the whole open.
    record_data->waiting_count++;
    // The lock must be dropped before waiting, or create could never get in to set the flag.
    vorn_record_unlock();

    void* data = NULL;
    for(;;) {
        uint32_t remaining = VornWaitForever;
        if(timeout != VornWaitForever) {
            // Unsigned subtraction survives a tick wrap: start 0xFFFFFFF0 and now 0x10 give 32
            // elapsed, so a timeout of 100 leaves 68. Once the time is used up the result is 0, a
            // plain poll, rather than a huge wrapped value.
            uint32_t elapsed = vorn_get_tick() - start;
            remaining = elapsed < timeout ? timeout - elapsed : 0;
        }
        if(!vorn_record_wait_ready(record_data, remaining)) {
            break;
        }
        vorn_record_lock();
        if(record_data->data) {
            vorn_check(record_data->holders_count < UINT16_MAX);
            record_data->holders_count++;
            data = record_data->data;
        }
        vorn_record_unlock();
        if(data) {
            break;
        }
    }

    vorn_record_lock();
    if(record_data->waiting_count == 0) {
        vorn_crash("Waiting count mismatch");
    }
    record_data->waiting_count--;
    vorn_record_unlock();
    return data;
}

void vorn_record_close(const char* name) {
    vorn_check(vorn_record);
    vorn_check(name);

    vorn_record_lock();
    VornRecordEntry* entry = vorn_record_map_find(&vorn_record->records, name);
    vorn_check(entry);
    VornRecordData* record_data = &entry->data;
    if(record_data->pending_count > 0) {
        record_data->pending_count--;
        if(record_data->pending_count == 0) {
            vorn_event_flag_set(record_data->flags, VornRecordFlagReleased);
        }
    } else {
        // Each successful open needs one close; a timed-out open took no holder and must not be
        // closed.
        if(record_data->holders_count == 0) {
            vorn_crash("Closed more times than opened");
        }
        record_data->holders_count--;
    }
    vorn_record_unlock();
}

bool vorn_record_get_counters(const char* name, uint16_t* holders_count, uint16_t* waiting_count) {
    vorn_check(vorn_record);
    vorn_check(name);

    vorn_record_lock();
    VornRecordEntry* entry = vorn_record_map_find(&vorn_record->records, name);
    // Unlike open, this does not add a missing name; the outputs are then left untouched and false
    // is returned.
    if(entry) {
        *holders_count = entry->data.holders_count;
        *waiting_count = entry->data.waiting_count;
    }
    vorn_record_unlock();
    return entry != NULL;
}
