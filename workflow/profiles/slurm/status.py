#!/usr/bin/env python3
"""Snakemake's --cluster-status for Slurm: prints running, success or failed for a job id as
sbatch --parsable printed it ("id" or "id;cluster"). Without it Snakemake would wait forever
for a job that Slurm killed (time or memory limit, node failure): such a job never reports."""

import subprocess
import sys

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "RESIZING", "SUSPENDED", "REQUEUED",
           "REQUEUE_FED", "REQUEUE_HOLD", "SIGNALING", "STAGE_OUT", "STOPPED", "PREEMPTED"}


def state_of(job):
    """The job's state from sacct, or from scontrol while the accounting database lags."""
    try:
        out = subprocess.run(["sacct", "-j", job, "-X", "--noheader", "--parsable2", "--format=State"],
                             capture_output=True, text=True, check=True).stdout
        states = [line.split()[0] for line in out.splitlines() if line.strip()]
        if states:
            return states[0]
    except (OSError, subprocess.CalledProcessError):
        pass
    try:
        out = subprocess.run(["scontrol", "show", "job", job], capture_output=True, text=True, check=True).stdout
        for word in out.split():
            if word.startswith("JobState="):
                return word.split("=", 1)[1]
    except (OSError, subprocess.CalledProcessError):
        pass
    return "UNKNOWN"


def verdict(state):
    if state == "COMPLETED":
        return "success"
    if state in RUNNING or state == "UNKNOWN":
        return "running"
    return "failed"  # FAILED, TIMEOUT, OUT_OF_MEMORY, CANCELLED, NODE_FAIL, BOOT_FAIL, DEADLINE


if __name__ == "__main__":
    print(verdict(state_of(sys.argv[1].split(";")[0])))
