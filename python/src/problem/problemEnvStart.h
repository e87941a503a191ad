/*
 * problemEnvStart.h -- the start of the optimizer's environment as problems and
 * message handlers ask for it. The environment itself belongs to the
 * module's start, which registers its starter here when the module starts.
 */
#ifndef QUARVO_PROBLEM_ENV_START_H
#define QUARVO_PROBLEM_ENV_START_H

/* 0 when the environment is started (already or now); -1 with an exception. */
typedef int (*qvr_environment_starter)(void);
void registerEnvironmentStart(qvr_environment_starter starter);

/* The registered starter's answer; -1 with InterfaceError when none is
 * registered. */
int startEnvironment(void);

#endif
