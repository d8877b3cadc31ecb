#pragma once

// Where a start's time goes: with the logging category com.orvelo.capture.StartSteps on
// (QT_LOGGING_RULES="com.orvelo.capture.StartSteps=true"), every step of the start path
// is logged with the milliseconds since the process began and since the previous step.
void markStartStep(const char *step);
