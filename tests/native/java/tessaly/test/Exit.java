package tessaly.test;

/** System.exit with the status given, from main or, after "thread", from a thread of its own. */
public class Exit {
    public static void main(String[] args) throws InterruptedException {
        int status = Integer.parseInt(args[0]);
        if (args.length > 1 && args[1].equals("thread")) {
            Thread exiter = new Thread(() -> System.exit(status), "exiter");
            exiter.start();
            exiter.join();
            System.out.println("exit came back");
            return;
        }
        System.exit(status);
        System.out.println("exit came back");
    }
}
