#pragma once

#include <QString>

// What a run tells whoever watches it, step by step: the job's scripts, the one that runs, how
// each ended and which of its statements failed. The run report implements it; the run works the
// same without one (RunState's observer is then a no-op).
class RunObserver {
public:
    enum class Outcome {
        Applied,          // its work committed, every statement ran without error
        AlreadyApplied,   // an earlier run applied it: nothing sent
        Resumed,          // an earlier run committed part of it; the rest was applied now
        Failed,           // not applied, or applied with statements that failed
        NotRun,           // the run ended before it
    };

    virtual ~RunObserver() = default;

    // The job file (or single script) given to the runner.
    virtual void jobLoaded(const QString& job) { (void)job; }
    // A script line of the job, in job order: the name as the job gives it, the path it
    // resolved to (empty when no file was found).
    virtual void scriptListed(const QString& name, const QString& path) { (void)name, (void)path; }
    // A script of the job missing from the kit that an earlier run applied (file name).
    virtual void missingScriptApplied(const QString& fileName) { (void)fileName; }
    // The run could not connect: the cause's stable name (ConnectionFailure::reasonName) and
    // the server's text.
    virtual void connectionFailed(const QString& reason, const QString& message) { (void)reason, (void)message; }
    // The connection string the run is connected to.
    virtual void connected(const QString& database) { (void)database; }
    // The batch begins the script at this path (the index-th script found).
    virtual void scriptStarting(qsizetype index, bool bulk) { (void)index, (void)bulk; }
    // The number of statements the script holds.
    virtual void scriptStatements(int count) { (void)count; }
    // The script resumes after the statement an earlier run committed.
    virtual void scriptResumes(const QString& afterStatement) { (void)afterStatement; }
    // A statement of the running script failed; file: the script file that holds it.
    virtual void statementFailed(const QString& file, int line, int sqlCode, const QString& message)
    {
        (void)file, (void)line, (void)sqlCode, (void)message;
    }
    // What the rollback after the statement just reported failing undid besides it: the
    // statements run since the last commit, from the first (file, line) to the last.
    virtual void statementUndid(int statements, const QString& firstFile, int firstLine, const QString& lastFile,
                                int lastLine)
    {
        (void)statements, (void)firstFile, (void)firstLine, (void)lastFile, (void)lastLine;
    }
    // The running script is known as applied by an earlier run in which count of its
    // statements failed (the first at firstFile, firstLine), not yet marked handled.
    virtual void earlierFailures(int count, const QString& firstFile, int firstLine)
    {
        (void)count, (void)firstFile, (void)firstLine;
    }
    // The running script ended; committed: some of its work is kept in the database; reason:
    // why it was not applied (empty otherwise).
    virtual void scriptEnded(Outcome outcome, bool committed, const QString& reason = {})
    {
        (void)outcome, (void)committed, (void)reason;
    }

    // The observer that watches nothing.
    static RunObserver& none()
    {
        static RunObserver nobody;
        return nobody;
    }
};
