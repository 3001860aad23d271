package tessaly.test;

import java.io.File;
import java.io.IOException;

/**
 * The first call of main returns at once and leaves a shutdown hook; the
 * hook creates the file named by the property tessaly.test.ready and holds
 * the JVM's end until the stopper thread waits inside the runtime: in the
 * second call of main, which sleeps far longer than the hook, or blocked in
 * System.exit behind the shutdown under way.
 */
public class SlowStop {
    static int calls;

    public static void main(String[] args) throws InterruptedException {
        boolean first;
        synchronized (SlowStop.class) {
            first = calls++ == 0;
        }
        if (first) {
            Runtime.getRuntime().addShutdownHook(new Thread(SlowStop::hook, "hook"));
            System.out.println("main returned");
            return;
        }
        System.out.println("stop call started");
        Thread.sleep(60_000);
        System.out.println("stop call done");
    }

    static void hook() {
        System.out.println("hook started");
        try {
            new File(System.getProperty("tessaly.test.ready")).createNewFile();
            long limit = System.nanoTime() + 60_000_000_000L;
            while (!stopperWaits() && System.nanoTime() < limit) Thread.sleep(10);
        } catch (IOException | InterruptedException e) {
            throw new RuntimeException(e);
        }
        System.out.println("hook done");
    }

    static boolean stopperWaits() {
        for (Thread t : Thread.getAllStackTraces().keySet()) {
            if (!t.getName().equals("Kestrin stopper thread")) continue;
            Thread.State state = t.getState();
            if (state == Thread.State.BLOCKED || state == Thread.State.TIMED_WAITING) return true;
        }
        return false;
    }
}
