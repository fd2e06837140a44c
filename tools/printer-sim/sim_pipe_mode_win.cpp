/*
 * --pipe, the old byte pipe: the replies go out as the plan lays them out,
 * and merge and split as the program's reads take them; greeting, stop
 * reply and the writes that must reach a read by themselves go out alone.
 */
#include "sim_win.h"

// Answers commands until the program closes its pipes. False when the
// simulator is to stop.
bool serveConnection()
{
    for (;;) {
        if (WaitResult waited = waitForCommand(); waited != WaitResult::Done)
            return waited == WaitResult::Gone;
        Command command = commands.front().command;
        commands.pop_front();
        bool ok = true;
        if (command == Command::Start && plan.sendGreeting) {
            ok = sendReply(plan.greeting, true);
        } else if (command == Command::Query && plan.answerQuery) {
            for (size_t i = 0; ok && i < plan.replyWrites.size(); ++i)
                ok = sendReply(plan.replyWrites[i], plan.alone[i]);
            ok = drainWrites() && ok;
            if (ok && plan.goneAfterReply) {
                // Unplugged mid-reply: the program's pending read fails, and
                // the stop it sends then finds no printer. The command pipe
                // goes first, so that the stop never slips in between.
                hangUp(commandPipe);
                hangUp(responsePipe);
                return true;
            }
        } else if (command == Command::Stop && plan.answerStop) {
            ok = sendReply(plan.stopReply, true);
        }
        if (!ok)
            return !stopRequested();
    }
}
