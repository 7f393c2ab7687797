#pragma once

#include <QString>

// How far the job has got: the script about to run, the progress window over the job's
// scripts, and the share of the running script done.
class JobProgress {
public:
    virtual ~JobProgress() = default;

    // Called at least every 100 ms while a script's statements run: repaint without handling
    // user input, and show the share of the script done (0 to 1).
    virtual void keepAlive(double scriptDoneFraction) { (void)scriptDoneFraction; }

    // The script field: the full path of the script about to run, shown at once.
    virtual void showScriptPath(const QString& path) { (void)path; }
    // The progress window of the job (never in silent mode): shown with its caption, text
    // and number of scripts, then its text and position follow the job, then it goes.
    virtual void beginProgress(const QString& caption, const QString& text, int maximum)
    {
        (void)caption, (void)text, (void)maximum;
    }
    virtual void setProgressText(const QString& text) { (void)text; }
    virtual void setProgressPosition(int position) { (void)position; }
    virtual void endProgress() {}
};
