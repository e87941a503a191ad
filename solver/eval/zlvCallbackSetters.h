/*
 * zlvCallbackSetters.h -- typed access to the legacy callback slots.
 *
 * The context keeps the legacy routines as untyped pointers (group 6); the
 * setters store them and the readers below give them back with the
 * prototype they were registered with, so that no caller casts by hand.
 */
#ifndef ZLV_CALLBACK_SETTERS_H
#define ZLV_CALLBACK_SETTERS_H

#include "context/zlvContext.h"

/* Turns an untyped slot of the context back into a callable routine. The setters store each
   routine through a cast to ZLV_any_callback, and the readers below name the prototype that the
   matching setter accepted. The compiler cannot verify that match, so a slot, its setter and its
   reader have to change together. An empty slot comes back as a null pointer, which the caller
   tests before calling. */
template <class Fn>
inline Fn *zlvSlotAs(ZLV_any_callback slot)
{
    return reinterpret_cast<Fn *>(slot);
}

inline ZLV_callback *legacyFuncCallback(const ZLV_context *c) { return zlvSlotAs<ZLV_callback>(c->funcCallback); }
/* Reads only the 64-bit slot and does not fall back to the 32-bit one; a caller that accepts
   either width has to ask both readers. */
inline ZLV_callback64 *legacyFuncCallback64(const ZLV_context *c) { return zlvSlotAs<ZLV_callback64>(c->funcCallback64); }
inline ZLV_callback *legacyGradCallback(const ZLV_context *c) { return zlvSlotAs<ZLV_callback>(c->gradCallback); }
inline ZLV_callback64 *legacyGradCallback64(const ZLV_context *c) { return zlvSlotAs<ZLV_callback64>(c->gradCallback64); }
inline ZLV_callback *legacyHessCallback(const ZLV_context *c) { return zlvSlotAs<ZLV_callback>(c->hessCallback); }
inline ZLV_callback64 *legacyHessCallback64(const ZLV_context *c) { return zlvSlotAs<ZLV_callback64>(c->hessCallback64); }
/* ZLV_set_newpoint_callback: the oldest new-point form, evaluation signature, code 6. */
inline ZLV_callback *legacyNewpointCallback(const ZLV_context *c) { return zlvSlotAs<ZLV_callback>(c->legacyNewptCallback); }
/* ZLV_set_newpt_callback and its 64-bit form. */
inline ZLV_newpt_callback *legacyNewptCallback(const ZLV_context *c) { return zlvSlotAs<ZLV_newpt_callback>(c->newptCallback32); }
/* The 64-bit new-point routine has its own prototype, not ZLV_callback64, just as its 32-bit
   partner does not use ZLV_callback. */
inline ZLV_newpt_callback64 *legacyNewptCallback64(const ZLV_context *c) { return zlvSlotAs<ZLV_newpt_callback64>(c->newptCallback64); }
inline ZLV_callback *legacyMipNodeCallback(const ZLV_context *c) { return zlvSlotAs<ZLV_callback>(c->mipNodeCallback); }
inline ZLV_callback64 *legacyMipNodeCallback64(const ZLV_context *c) { return zlvSlotAs<ZLV_callback64>(c->mipNodeCallback64); }
inline ZLV_callback *legacyMsProcessCallback(const ZLV_context *c) { return zlvSlotAs<ZLV_callback>(c->msProcessCallback); }
inline ZLV_callback64 *legacyMsProcessCallback64(const ZLV_context *c) { return zlvSlotAs<ZLV_callback64>(c->msProcessCallback64); }
/* This routine has a prototype of its own and a single slot, with no 64-bit partner. */
inline ZLV_ms_initpt_callback *legacyMsInitptCallback(const ZLV_context *c) { return zlvSlotAs<ZLV_ms_initpt_callback>(c->msInitptCallback); }
/* The nvec readers share one prototype for residuals and Jacobian, so swapping the two slots would
   compile without complaint. */
inline ZLV_lsq_nvec_callback *legacyLsqResCallbackNvec(const ZLV_context *c) { return zlvSlotAs<ZLV_lsq_nvec_callback>(c->lsqResCallbackNvec); }
inline ZLV_lsq_nvec_callback *legacyLsqJacCallbackNvec(const ZLV_context *c) { return zlvSlotAs<ZLV_lsq_nvec_callback>(c->lsqJacCallbackNvec); }
inline ZLV_lsq_callback *legacyLsqResCallback(const ZLV_context *c) { return zlvSlotAs<ZLV_lsq_callback>(c->lsqResCallback); }
inline ZLV_lsq_callback64 *legacyLsqResCallback64(const ZLV_context *c) { return zlvSlotAs<ZLV_lsq_callback64>(c->lsqResCallback64); }
inline ZLV_lsq_callback *legacyLsqJacCallback(const ZLV_context *c) { return zlvSlotAs<ZLV_lsq_callback>(c->lsqJacCallback); }
inline ZLV_lsq_callback64 *legacyLsqJacCallback64(const ZLV_context *c) { return zlvSlotAs<ZLV_lsq_callback64>(c->lsqJacCallback64); }

#endif /* ZLV_CALLBACK_SETTERS_H */
