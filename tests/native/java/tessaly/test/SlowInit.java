package tessaly.test;

import java.io.File;
import java.io.IOException;

/**
 * A main class whose static initialiser takes its time: it creates the file
 * named by the property tessaly.test.ready, then waits until the host says
 * (through the file of the same name ending in ".sent") that it has sent
 * its stop control.
 */
public class SlowInit {
    static {
        System.out.println("initialising");
        String ready = System.getProperty("tessaly.test.ready");
        try {
            new File(ready).createNewFile();
            File sent = new File(ready + ".sent");
            long limit = System.nanoTime() + 60_000_000_000L;
            while (!sent.exists() && System.nanoTime() < limit) Thread.sleep(10);
        } catch (IOException | InterruptedException e) {
            throw new RuntimeException(e);
        }
        System.out.println("initialised");
    }

    public static void main(String[] args) {
        System.out.println("main " + String.join(" ", args));
    }
}
