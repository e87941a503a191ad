/*
 * modelWord.h -- what variables and constraints share in their packed
 * words: a bound is a 2-bit code for its common values (code 3: the value
 * is in a global map) with a presence bit that is set exactly while the
 * map holds an entry for the object's id; a name bit says the name map
 * holds the name.
 */
#ifndef QUARVO_MODEL_WORD_H
#define QUARVO_MODEL_WORD_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

#include "../maps/idMaps.h"

inline constexpr uint64_t QVR_WORD_CODE_MASK = 3; /* a bound code, before shifting */

/* One bound of a word: its code field, presence bit, map, the values of
 * codes 0 to 2, and the mask of the id bits. */
struct qvr_bound_field {
    int shift;
    uint64_t inMap;
    boundmap *map;
    double coded[3];
    uint64_t idMask;
};

double qvr_read_bound(uint64_t packed, const qvr_bound_field &f);
/* code is 0 to 2 for a coded value, 3 for a value kept in the map; 0, or
 * -1 with MemoryError and the word unchanged. */
int qvr_write_bound(uint64_t *packed, const qvr_bound_field &f, uint64_t code, double value);
/* A NaN bound fails every test made of it, so the object would be taken
 * as free: 0 for any other value, else -1 with ModelError "Invalid <what>
 * of <kind> <name>: NaN is not a bound", the name from nameOf (or its
 * error). */
int qvr_refuse_nan(uint64_t packed, PyObject *(*nameOf)(uint64_t), const char *kind, const char *what,
                   double value);

/* The stored name (new reference) while the bit is set; NULL otherwise. */
PyObject *qvr_read_name(uint64_t packed, uint64_t bit, namemap *map, uint64_t id);
/* Stores name (the map takes a reference) and sets the bit; a name stored
 * before is released. 0, or -1 with MemoryError and the word unchanged. */
int qvr_write_name(uint64_t *packed, uint64_t bit, namemap *map, uint64_t id, PyObject *name);
/* Room for a default name: a prefix letter, the id and the NUL. */
inline constexpr size_t QVR_DEFAULT_NAME_BYTES = 24;
/* Writes the default name of an object (the prefix and its id, "C7" or
 * "R12") into buffer, NUL-ended, and returns its length. */
size_t qvr_default_name(char prefix, uint64_t id, char buffer[QVR_DEFAULT_NAME_BYTES]);
/* Moves the name entry from one id to another with its reference; 0, or
 * -1 with MemoryError and the entry where it was. */
int qvr_move_name(namemap *map, uint64_t from, uint64_t to);

/* The attribute protocol of the packed-word types. */
bool qvr_attr_is(PyObject *name, const char *text);
/* A new dict with the names as keys, each with the value None. */
PyObject *qvr_none_dict(const char *const *names, size_t count);
/* -1 with AttributeError "Attribute <name> of <type> cannot be deleted"
 * when name is one of the names, else 0. */
int qvr_refuse_delete(PyObject *name, const char *const *names, size_t count, const char *type);
/* Sets a bound from any object that converts to a float; the conversion's
 * error leaves the bound as it was. */
int qvr_set_bound_attr(uint64_t *packed, PyObject *value, int (*setter)(uint64_t *, double));

#endif
