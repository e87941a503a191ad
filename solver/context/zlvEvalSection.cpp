/*
 * zlvEvalSection.cpp -- the recursive lock of each instance family that
 * calls the user's evaluation routines one at a time.
 */
#include "context/zlvEvalSection.h"

#include <mutex>
#include <new>

struct ZLV_eval_section {
    std::recursive_mutex lock;
};

ZLV_eval_section *newEvalSection()
{
    return new (std::nothrow) ZLV_eval_section;
}

void freeEvalSection(ZLV_eval_section **section)
{
    delete *section;
    *section = nullptr;
}

ZLV_context *evalFamilyOf(ZLV_context *ctx)
{
    return ctx->evalFamily != nullptr ? ctx->evalFamily : ctx;
}

void joinEvalFamily(ZLV_context *child, ZLV_context *parent)
{
    child->evalFamily = evalFamilyOf(parent);
}

ZlvUserSection::ZlvUserSection(ZLV_context *ctx) : section_(evalFamilyOf(ctx)->evalSection)
{
    section_->lock.lock();
}

ZlvUserSection::~ZlvUserSection()
{
    section_->lock.unlock();
}
