package tessaly.test;

import java.io.File;
import java.io.IOException;
import java.util.concurrent.CountDownLatch;

/**
 * The first call of main waits for the second, the stop call, which says on
 * which thread it runs and with which arguments. When the property
 * tessaly.test.ready names a file, the first call creates it once waiting.
 */
public class WaitForStop {
    static final CountDownLatch stopArrived = new CountDownLatch(1);
    static int calls;

    public static void main(String[] args) throws InterruptedException, IOException {
        boolean first;
        synchronized (WaitForStop.class) {
            first = calls++ == 0;
        }
        String joined = String.join(" ", args);
        if (first) {
            Runtime.getRuntime().addShutdownHook(new Thread(() -> System.out.println("shutdown hook ran"), "shutdown"));
            System.out.println("waiting for stop");
            String ready = System.getProperty("tessaly.test.ready");
            if (ready != null) new File(ready).createNewFile();
            stopArrived.await();
            System.out.println("stopped");
        } else {
            Thread t = Thread.currentThread();
            System.out.println("stop call in thread " + t.getName() + " args=" + joined);
            System.out.println("stop thread daemon=" + t.isDaemon() + " group=" + t.getThreadGroup().getName());
            stopArrived.countDown();
        }
    }
}
