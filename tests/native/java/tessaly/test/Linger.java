package tessaly.test;

/** Main returns while a non-daemon thread still runs; that thread finishes after it. */
public class Linger {
    static volatile boolean mainDone;

    public static void main(String[] args) {
        long delay = args.length == 0 ? 1000 : Long.parseLong(args[0]);
        Thread t = new Thread(() -> {
            try {
                while (!mainDone) Thread.sleep(10);
                Thread.sleep(delay);
            } catch (InterruptedException e) {
                return;
            }
            System.out.println("linger thread done");
        }, "linger");
        t.start();
        System.out.println("linger main done");
        mainDone = true;
    }
}
