"""The two status enumerations that a problem's solve reports."""
import enum


class SolveStatus(enum.IntEnum):
    """How far the last solve got (attribute 1394)."""
    UNSTARTED = 0
    STOPPED = 1
    FAILED = 2
    COMPLETED = 3


class SolStatus(enum.IntEnum):
    """What the last solve found (attribute 1053)."""
    NOTFOUND = 0
    OPTIMAL = 1
    FEASIBLE = 2
    INFEASIBLE = 3
    UNBOUNDED = 4
